/*
 * Keeps the two ends of the loop differently: the start is read afresh at each jump, while the end
 * is fixed into a sync, so moving it means arming a new one.
 */
#include "loop_points.h"

#include "form1.h"
#include "message_box.h"
#include "player_state.h"
#include "position_bar.h"

HSYNC loopSync = 0;

namespace {

constexpr DWORD kLoopSyncType = BASS_SYNC_POS | BASS_SYNC_MIXTIME;

void showNotWorkingYet()
{
    ShowMessage(QStringLiteral("Дравник\n Пока кнопка не фунциклирует"));
}

}  // namespace

void OnLoopEnd(HSYNC, DWORD channel, DWORD, void*)
{
    // Relaxed order is enough because loopStart stands alone: no other data is published with it.
    if (!BASS_ChannelSetPosition(channel, player.loopStart.load(std::memory_order_relaxed), BASS_POS_BYTE))
        BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}

void ArmLoopSync()
{
    loopSync = BASS_ChannelSetSync(fileStream, kLoopSyncType, player.loopEnd, OnLoopEnd, nullptr);
}

void SetLoopStartCommand(const TForm1& form)
{
    player.loopStart.store(BytesFromBar(form.ScrollBar1->Position()), std::memory_order_relaxed);
    showNotWorkingYet();
}

void SetLoopEndCommand(const TForm1& form)
{
    player.loopEnd = BytesFromBar(form.ScrollBar1->Position());
    // Must precede ArmLoopSync, which overwrites loopSync and with it the handle needed for
    // removal.
    BASS_ChannelRemoveSync(fileStream, loopSync);
    ArmLoopSync();
    showNotWorkingYet();
}
