/*
 * Exposes the player on D-Bus through two adaptors that forward to the service, which in turn
 * reads and drives the player through the functions of its MediaTransport. Publish exports the
 * object first and claims a name second, and returns null when either step fails. Calls that press
 * a button or quit go through later(), which queues them on the event loop and ends with
 * Refresh(). Refresh() compares status and title with the last values seen and signals the
 * difference. The functions at the end decide whether there is a session bus to use at all.
 */
#include "media_player_service.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QStringList>

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// MPRIS reserves this path for "no current track"; Metadata() gives it when the title is empty.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* kTrack = "/org/dravius/Dravius/Track";

}  // namespace

// org.mpris.MediaPlayer2: who the player is and what the desktop may ask of
// its window.
class MediaPlayerRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    MediaPlayerRoot(QObject* host, MediaPlayerService& service) : QDBusAbstractAdaptor(host), service_(service) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Dravius"); }
    QString DesktopEntry() const { return QStringLiteral("dravius"); }
    // Files come only through the window's open dialog.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { service_.Raise(); }
    void Quit() { service_.Quit(); }

private:
    MediaPlayerService& service_;
};

// org.mpris.MediaPlayer2.Player: the transport. The player has one source
// and no play list, seeks only through its position bar and has no volume
// the bus may set, so those parts say so and do nothing.
class MediaPlayerTransport : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ Yes)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    MediaPlayerTransport(QObject* host, MediaPlayerService& service)
        : QDBusAbstractAdaptor(host), service_(service) {}

    QString PlaybackStatus() const { return service_.PlaybackStatus(); }
    QVariantMap Metadata() const { return service_.Metadata(); }
    double Rate() const { return 1.0; }
    // The rate is fixed: minimum, maximum and current value all read 1.0, and a write is accepted
    // without effect.
    void SetRate(double) {}
    double Volume() const { return 1.0; }
    void SetVolume(double) {}
    qlonglong Position() const { return 0; }
    bool Yes() const { return true; }
    bool No() const { return false; }

public slots:
    void Play() { service_.Play(); }
    void Pause() { service_.Pause(); }
    void PlayPause() { service_.PlayPause(); }
    void Stop() { service_.Stop(); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    MediaPlayerService& service_;
};

// `started` is tested first, so a leftover pause flag does not count: (0, 1) is Stopped, (1, 1) is
// Paused and (1, 0) is Playing.
MediaTransport::Status StatusOfFlags(unsigned started, unsigned paused)
{
    if (!started)
        return MediaTransport::Stopped;
    return paused ? MediaTransport::Paused : MediaTransport::Playing;
}

MediaPlayerService::MediaPlayerService(QDBusConnection bus, MediaTransport transport)
    : bus_(std::move(bus)), transport_(std::move(transport))
{
    // The adaptors are children of the service, which therefore deletes them. They must exist
    // before registerObject, since ExportAdaptors exports the adaptors attached to the object.
    new MediaPlayerRoot(this, *this);
    new MediaPlayerTransport(this, *this);
    // Starting values for the comparison in Refresh(), so that its first call signals only what
    // changed since construction. `status` and `title` must therefore be callable already.
    status_ = transport_.status();
    title_ = transport_.title();
}

std::unique_ptr<MediaPlayerService> MediaPlayerService::Publish(QDBusConnection bus, MediaTransport transport)
{
    if (!bus.isConnected())
        return nullptr;
    // The constructor is private, out of make_unique's reach. `bus` is copied, and both handles
    // refer to the same connection, so registering here and unregistering in the destructor
    // concern the same one.
    std::unique_ptr<MediaPlayerService> service(new MediaPlayerService(bus, std::move(transport)));
    // The object goes up before the name is claimed: a client that sees the name appear can call
    // the object at once.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), service.get(), QDBusConnection::ExportAdaptors))
        return nullptr;  // the path is someone else's on this connection
    // Set only after success. On the return above, the destructor sees false and leaves the other
    // object's registration alone.
    service->registered_ = true;
    // The order is the preference: with process id 4321 the second is
    // "org.mpris.MediaPlayer2.dravius.instance4321", tried only when the first is not granted.
    const QString names[] = {
        QString::fromLatin1(kServiceName),
        QString::fromLatin1(kServiceName) + QStringLiteral(".instance") +
            QString::number(QCoreApplication::applicationPid()),
    };
    for (const QString& name : names) {
        // Not queued behind another owner: a player that is already there
        // keeps the short name, and this one takes the instance name.
        const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        // An invalid reply (the bus call failed) counts as a refusal, and the loop goes on to the
        // next name.
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            service->serviceName_ = name;
            return service;
        }
    }
    // Destroying `service` on this path also takes the object off the bus again.
    return nullptr;
}

// Undoes only what Publish achieved: an empty name means none was claimed. The name goes first, so
// clients lose it before the object behind it disappears.
MediaPlayerService::~MediaPlayerService()
{
    if (!serviceName_.isEmpty())
        bus_.unregisterService(serviceName_);
    if (registered_)
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

void MediaPlayerService::Refresh()
{
    // Both changes go out in one signal; when neither value moved nothing is sent, which keeps the
    // timer's calls quiet on the bus.
    QVariantMap changed;
    const MediaTransport::Status status = transport_.status();
    if (status != status_) {
        status_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    }
    const QString title = transport_.title();
    if (title != title_) {
        title_ = title;
        changed.insert(QStringLiteral("Metadata"), Metadata());
    }
    if (!changed.isEmpty())
        propertiesChanged(changed);
}

void MediaPlayerService::propertiesChanged(const QVariantMap& changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The standard signal's three arguments: the interface whose properties changed, the new
    // values, and the names of properties changed without a value, here none.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    bus_.send(signal);
}

void MediaPlayerService::later(std::function<void()> press)
{
    // Queued even though caller and service share a thread, so the bus call returns before `press`
    // runs. With `this` as context, a call still pending when the service is destroyed is dropped.
    // The refresh comes after the press to report its result without waiting for the timer.
    QMetaObject::invokeMethod(
        this,
        [this, press = std::move(press)] {
            press();
            Refresh();
        },
        Qt::QueuedConnection);
}

// Play is the Play button, whatever the state, as a click on it would be.
void MediaPlayerService::Play()
{
    later([this] { transport_.play(); });
}

// Pause pauses; when nothing plays it does nothing, where the button would
// toggle: a media key's Pause never starts the sound again.
void MediaPlayerService::Pause()
{
    // The status is read when the queued call runs, not when it arrives: a Pause sent right behind
    // a Play sees what that Play did.
    later([this] {
        if (transport_.status() == MediaTransport::Playing)
            transport_.pause();
    });
}

// The media key's toggle: with nothing started it is Play, otherwise the
// Pause button, which pauses or resumes.
void MediaPlayerService::PlayPause()
{
    // Tested late for the same reason: of two quick toggles from Stopped, the second pauses if the
    // first got playback started.
    later([this] {
        if (transport_.status() == MediaTransport::Stopped)
            transport_.play();
        else
            transport_.pause();
    });
}

void MediaPlayerService::Stop()
{
    later([this] { transport_.stop(); });
}

void MediaPlayerService::Raise()
{
    // Runs directly within the bus call, unlike the others, and no refresh follows, as raising
    // presses no button.
    transport_.raise();
}

// Closing the window ends the message loop: not inside the bus's call.
void MediaPlayerService::Quit()
{
    later([this] { transport_.quit(); });
}

QString MediaPlayerService::PlaybackStatus() const
{
    // Asks the transport anew instead of using status_, so a client reading the property gets the
    // current state even between two refreshes.
    switch (transport_.status()) {
    case MediaTransport::Playing: return QStringLiteral("Playing");
    case MediaTransport::Paused: return QStringLiteral("Paused");
    case MediaTransport::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MediaPlayerService::Metadata() const
{
    const QString title = transport_.title();
    QVariantMap map;
    // Without a title the map holds the track id alone. The id is wrapped in QDBusObjectPath
    // because MPRIS types it as an object path, and a plain QString would travel as a string.
    if (title.isEmpty()) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kNoTrack))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kTrack))));
    map.insert(QStringLiteral("xesam:title"), title);
    return map;
}

namespace {

constexpr const char* kNoBus = "disabled:";

bool sessionBusRuns()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A set address decides alone and the socket is not looked at. "disabled:" counts as no bus,
    // so the mark left by MarkAbsentSessionBus() is recognised here later on.
    if (!address.isEmpty())
        return address != kNoBus;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An empty runtime directory must be ruled out first, or the path tested would be "/bus" at
    // the root.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

void MarkAbsentSessionBus()
{
    if (!sessionBusRuns())
        qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
}

QDBusConnection SessionBusIfRunning()
{
    // A connection object made from a name that was never connected is a disconnected one, which
    // Publish answers with null.
    if (!sessionBusRuns())
        return QDBusConnection(QStringLiteral("no session bus"));
    return QDBusConnection::sessionBus();
}

#include "media_player_service.moc"
