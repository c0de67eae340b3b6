/*
 * Fills a MediaTransport with lambdas over the form and the global player, publishes a service
 * with it, and lets Timer1 drive its Refresh. The lambdas hold the form by reference, so the form
 * must outlive the service.
 */
#include "media_player_binding.h"

#include "deliver.h"
#include "form1.h"
#include "player/player_state.h"
#include "track_title.h"

std::unique_ptr<MediaPlayerService> PublishMediaPlayer(TForm1& form, QDBusConnection bus)
{
    MediaTransport t;
    t.play = [&form] { Deliver([&form] { form.i2Click(form.i2); }); };
    t.pause = [&form] { Deliver([&form] { form.i3Click(form.i3); }); };
    t.stop = [&form] { Deliver([&form] { form.i4Click(form.i4); }); };
    t.status = [] { return StatusOfFlags(player.started, player.paused); };
    t.title = [] { return TrackTitle(currentChannel()); };
    t.raise = [&form] {
        if (form.isMinimized())
            form.showNormal();
        form.raise();
        form.activateWindow();
    };
    t.quit = [&form] { form.close(); };
    auto service = MediaPlayerService::Publish(std::move(bus), std::move(t));
    // The service is also the connection's context object: destroying it ends the connection, so
    // the raw pointer is not used afterwards.
    if (service)
        QObject::connect(form.Timer1, &QTimer::timeout, service.get(), [s = service.get()] { s->Refresh(); });
    return service;
}

std::unique_ptr<MediaPlayerService> PublishMediaPlayer(TForm1& form)
{
    return PublishMediaPlayer(form, SessionBusIfRunning());
}
