// The media-player service: MPRIS 2 on the session bus, so media keys, the
// desktop's media controls and its sound panel drive the player. Play, Pause
// and Stop reach the player only through the click handlers of its Play,
// Pause and Stop buttons, so they log and behave exactly like clicks. The
// service reads the player's state back (`started`, `paused`) and the
// current title, and tells the bus when they change. A call is answered at
// once and its button pressed right after, from the event loop, so that a
// message box the handler shows (as a click would) never holds the caller.
// Interface thread only: Qt D-Bus delivers the calls through the interface
// thread's event loop.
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

    // The calls of the bus's two interfaces (their adaptors forward here);
    // the transport ones press their button from the event loop.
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
    // Runs `press` from the event loop, then refreshes.
    void later(std::function<void()> press);

    QDBusConnection bus_;
    MediaTransport transport_;
    QString serviceName_;
    bool registered_ = false;  // the object path is ours on bus_
    MediaTransport::Status status_ = MediaTransport::Stopped;  // as last told to the bus
    QString title_;                                            // as last told to the bus
};

// With no DBUS_SESSION_BUS_ADDRESS and no socket at $XDG_RUNTIME_DIR/bus the
// desktop runs no session bus. The bus library would then launch one of its
// own on an X display (Qt's accessibility bridge asks for the bus too), which
// outlives the program: call this before the application object is made, and
// the address is set to "disabled:", which no one connects to.
void MarkAbsentSessionBus();

// The session bus if the desktop runs one, without starting one;
// disconnected when there is none.
QDBusConnection SessionBusIfRunning();
