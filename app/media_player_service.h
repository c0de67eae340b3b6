// The media-player service: MPRIS 2 on the session bus, so media keys, the
// desktop's media controls and its sound panel drive the player. Play, Pause
// and Stop reach the player only through the click handlers of its Play,
// Pause and Stop buttons, so they log and behave exactly like clicks. The
// service reads the player's state back (`started`, `paused`) and the
// current title, and tells the bus when they change. Interface thread only:
// Qt D-Bus delivers the calls through the interface thread's event loop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What the service reads and does; the program binds it to the window.
struct MediaTransport {
    enum Status { Stopped, Playing, Paused };

    std::function<void()> play;   // the Play button's click handler
    std::function<void()> pause;  // the Pause button's
    std::function<void()> stop;   // the Stop button's
    std::function<Status()> status;
    std::function<QString()> title;  // empty when the source names none
    std::function<void()> raise;     // brings the window to the front
    std::function<void()> quit;      // closes the window, as its close box does
};

// The status the player's flags mean: nothing started is Stopped; started
// and paused is Paused; started and not paused is Playing.
MediaTransport::Status StatusOfFlags(unsigned started, unsigned paused);

class MediaPlayerService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.dravius";

    // Puts the service on `bus` under kServiceName, or, when another player
    // holds that, under kServiceName + ".instance<pid>" as MPRIS asks. Null
    // when the bus is not connected or refuses both names.
    static std::unique_ptr<MediaPlayerService> Publish(QDBusConnection bus, MediaTransport transport);
    ~MediaPlayerService() override;

    QString ServiceName() const { return serviceName_; }

    // Reads the status and the title again and signals the bus about what
    // changed. The program calls it on every tick of the window's timer;
    // each call from the bus refreshes too.
    void Refresh();

    // The calls of the bus's two interfaces (their adaptors forward here).
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Raise();
    void Quit();
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;

private:
    MediaPlayerService(QDBusConnection bus, MediaTransport transport);
    void propertiesChanged(const QVariantMap& changed);

    QDBusConnection bus_;
    MediaTransport transport_;
    QString serviceName_;
    MediaTransport::Status status_ = MediaTransport::Stopped;  // as last told to the bus
    QString title_;                                            // as last told to the bus
};

// The session bus if the desktop runs one, without starting one: with no
// DBUS_SESSION_BUS_ADDRESS and no socket at $XDG_RUNTIME_DIR/bus there is
// none, and the bus library is not asked (it would launch a bus of its own
// on an X display). Disconnected when there is none.
QDBusConnection SessionBusIfRunning();

class TForm1;

// The service bound to the window's buttons and the player's state, on the
// desktop's session bus, refreshed on the window's tick. Null, silently,
// when there is no session bus.
std::unique_ptr<MediaPlayerService> PublishMediaPlayer(TForm1& form);
