// What every platform's music clock promises the show, as one sequence of checks that
// runs a reading at a time: natively in a loop, in the browser once per animation frame
// (where the page's clock moves only between frames). Plain C++, so the browser's probe
// page builds it without the test framework.
#pragma once

#include <string>
#include <vector>

class MusicStream;

class ClockContract {
public:
    // `music` has been opened and play() called; `wallMs` is the platform's own
    // monotonic clock in milliseconds.
    ClockContract(MusicStream& music, double (*wallMs)());

    // Takes one reading and moves on when the stage's time is up; false once every
    // check has run.
    bool step();
    bool done() const { return stage_ == Stage::Done; }
    // One line a broken promise, naming the stage and the readings.
    const std::vector<std::string>& failures() const { return failures_; }

    // The bound of every comparison with the wall clock: a shared machine's audio
    // thread (or a browser's frame) is late by tens of ms, a clock that stops, races
    // or runs backwards is off by far more.
    static constexpr int kSlackMs = 120;

private:
    enum class Stage { Playing, Paused, SeekedWhilePaused, Resumed, Done };

    void enter(Stage stage);
    void expectPace(const char* stage, double wallMs);
    void expectNear(const char* what, int reading, int expected);
    void fail(const std::string& line);

    MusicStream& music_;
    double (*wallMs_)();
    Stage stage_ = Stage::Playing;
    double stageStart_ = 0;  // wall time the stage began
    int first_ = 0;          // the stage's first reading
    int last_ = 0;           // the reading before this one
    std::vector<std::string> failures_;
};
