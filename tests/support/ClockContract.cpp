/*
 * Checks a MusicStream's clock against a wall clock, stage by stage: play, pause, seek while
 * paused, resume, then instant seeks. The caller constructs the contract and calls step()
 * repeatedly until it returns false. Each step reads the stream's position, checks it against the
 * current stage's rule, and moves to the next stage once that stage's wall time has passed.
 * Problems are collected as text lines rather than stopping the run.
 */
#include "ClockContract.h"

#include "platform/Platform.h"

namespace {

// How long each stage watches the clock.
constexpr double kPlayingMs = 600;
constexpr double kPausedMs = 150;
constexpr double kSeekedMs = 50;
constexpr double kResumedMs = 300;
// The paused seek target: the frozen stage must read exactly this value, and Resumed must start
// within slack of it.
constexpr int kSeekWhilePausedMs = 1500;

}  // namespace

// Playing begins at construction, so its wall time counts from here, not from the first step().
ClockContract::ClockContract(MusicStream& music, double (*wallMs)())
    : music_(music), wallMs_(wallMs) {
    enter(Stage::Playing);
}

void ClockContract::fail(const std::string& line) {
    if (failures_.size() < 20) failures_.push_back(line);  // one broken clock says it once a reading
}

void ClockContract::expectNear(const char* what, int reading, int expected) {
    // The window is one-sided: for an expected 1500, a reading from 1500 up to just under 1500 +
    // kSlackMs passes, and 1499 fails.
    if (reading < expected || reading >= expected + kSlackMs)
        fail(std::string(what) + ": " + std::to_string(reading) + " ms, not " +
             std::to_string(expected) + " ms");
}

// Never faster than real time; on a busy machine an audio thread falls behind, so only
// half the pace is asked for.
void ClockContract::expectPace(const char* stage, double wallMs) {
    // For example, over 600 ms of wall time the clock must move at most 600 + kSlackMs and at
    // least 300 − kSlackMs.
    const int moved = last_ - first_;
    if (moved > wallMs + kSlackMs)
        fail(std::string(stage) + ": the clock races, " + std::to_string(moved) + " ms in " +
             std::to_string(int(wallMs)) + " ms");
    if (moved < wallMs * 0.5 - kSlackMs)
        fail(std::string(stage) + ": the clock lags or stands, " + std::to_string(moved) +
             " ms in " + std::to_string(int(wallMs)) + " ms");
}

void ClockContract::enter(Stage stage) {
    stage_ = stage;
    switch (stage) {
    case Stage::Playing:
        break;
    case Stage::Paused:
        music_.setPaused(true);
        if (!music_.paused()) fail("paused: paused() is false after setPaused(true)");
        break;
    case Stage::SeekedWhilePaused:
        // A seek moves the frozen clock, which then stays put.
        music_.setPositionMs(kSeekWhilePausedMs);
        break;
    case Stage::Resumed:
        music_.setPaused(false);
        if (music_.paused()) fail("resumed: paused() is true after setPaused(false)");
        break;
    case Stage::Done:
        // Seeks jump both ways, at once; below zero clamps to zero.
        music_.setPositionMs(4000);
        expectNear("seek ahead to 4000", music_.positionMs(), 4000);
        music_.setPositionMs(200);
        expectNear("seek back to 200", music_.positionMs(), 200);
        music_.setPositionMs(-3000);
        expectNear("seek to -3000", music_.positionMs(), 0);
        // Returns before stageStart_ and first_ are reset, because step() never reads them once
        // the stage is Done.
        return;
    }
    // Each stage gets its own baseline, so the frozen and pace checks measure only the current
    // stage.
    stageStart_ = wallMs_();
    first_ = last_ = music_.positionMs();
    if (stage == Stage::SeekedWhilePaused && first_ != kSeekWhilePausedMs)
        fail("seeked while paused: " + std::to_string(first_) + " ms, not 1500 ms");
    if (stage == Stage::Resumed) expectNear("resumed after the seek", first_, kSeekWhilePausedMs);
}

bool ClockContract::step() {
    if (stage_ == Stage::Done) return false;
    const int now = music_.positionMs();
    const double elapsed = wallMs_() - stageStart_;
    const bool frozen = stage_ == Stage::Paused || stage_ == Stage::SeekedWhilePaused;
    const char* name[] = {"playing", "paused", "seeked while paused", "resumed"};
    if (frozen && now != first_)
        fail(std::string(name[int(stage_)]) + ": time moved to " + std::to_string(now) +
             " ms from " + std::to_string(first_) + " ms");
    if (!frozen && now < last_)
        fail(std::string(name[int(stage_)]) + ": the clock ran backwards from " +
             std::to_string(last_) + " ms to " + std::to_string(now) + " ms");
    // Set before any stage change, so expectPace counts this step's reading.
    last_ = now;
    switch (stage_) {
    case Stage::Playing:
        // Returning early keeps the stage running; a stage change falls through to the final
        // return, which ends the run once Done is reached.
        if (elapsed < kPlayingMs) return true;
        expectPace("playing", elapsed);
        enter(Stage::Paused);
        break;
    case Stage::Paused:
        if (elapsed >= kPausedMs) enter(Stage::SeekedWhilePaused);
        break;
    case Stage::SeekedWhilePaused:
        if (elapsed >= kSeekedMs) enter(Stage::Resumed);
        break;
    case Stage::Resumed:
        if (elapsed < kResumedMs) return true;
        expectPace("resumed", elapsed);
        enter(Stage::Done);
        break;
    case Stage::Done:
        break;
    }
    return stage_ != Stage::Done;
}
