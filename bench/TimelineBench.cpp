// The demo's own frames through its real start-up, run from the build folder (data/):
//   scene-bench --benchmark_filter='StartUp|TimelineFrame|PresentationShare'
// Start-up as the demo runs it: window, start-up steps, music, first frame; it runs
// once per process (the resources are global) and must come first.
// `since_process_ms` counts from the process start, the figure a viewer waits.
#include "BenchGL.h"
#include "app/App.h"
#include "app/DemoContext.h"
#include "app/Offline.h"
#include "core/GL.h"
#include "effects/Engine.h"
#include "effects/Stereo.h"
#include "effects/Timeline.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

bool startedUp = false;

void BM_StartUpToFirstMusicFrame(benchmark::State& state) {
    for (auto _ : state) {
        if (!haveGLContext()) {
            state.SkipWithError("no GL context");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        viewportWidth = screenWidth;
        viewportHeight = screenHeight;
        resizeView(screenWidth, screenHeight);
        startUp();
        startedUp = true;
        const auto loaded = std::chrono::steady_clock::now();
        static MusicStream music;
        music.open(musicFile.c_str(), true);
        demoContext.music = &music;
        music.play();
        const auto opened = std::chrono::steady_clock::now();
        drawFrame();
        glFinish();
        const auto drawn = std::chrono::steady_clock::now();
        auto ms = [](auto from, auto to) {
            return std::chrono::duration<double, std::milli>(to - from).count();
        };
        state.counters["start_up_ms"] = ms(begin, loaded);
        state.counters["music_wait_ms"] = ms(loaded, opened);
        state.counters["first_frame_ms"] = ms(opened, drawn);
        state.counters["since_process_ms"] = secondsSinceProcessStart() * 1000.0;
    }
}
BENCHMARK(BM_StartUpToFirstMusicFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A whole frame of one scene, as the main loop draws it, at a moment when the scene
// shows its full content. The time creeps on so nothing is cached between frames.
void BM_TimelineFrame(benchmark::State& state) {
    static const float kMoments[9] = {0, 8.0f, 20.0f, 45.0f, 70.0f, 80.0f, 95.0f, 115.0f, 140.0f};
    if (!startedUp) {
        state.SkipWithError("run after BM_StartUpToFirstMusicFrame");
        return;
    }
    const float start = kMoments[state.range(0)];
    int64_t frame = 0;
    for (auto _ : state) {
        const float time = start + 0.0166f * float(frame++ % 60);
        demoContext.seek(time);
        drawFrame();
        swapBuffers();
        glFinish();
    }
}
BENCHMARK(BM_TimelineFrame)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(1.0);

// What --desktop on a 1920 x 1080 screen adds to a frame, as a share of the floor frame
// (`demo --benchmark`'s unit): floor frames drawn into the canvas, as --desktop draws
// them, alternate with their presentation and are timed apart, so a burst of load on a
// shared machine slows both sides alike.
void BM_PresentationShareOfFloorFrame(benchmark::State& state) {
    if (!startedUp) {
        state.SkipWithError("run after BM_StartUpToFirstMusicFrame");
        return;
    }
    const PresentationStand stand = presentationStand(1920, 1080);
    engine.renderTargets.screenFramebuffer = stand.canvasFramebuffer;
    using Clock = std::chrono::steady_clock;
    std::vector<double> floorMs, presentMs;
    int64_t frame = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, stand.canvasFramebuffer);
        drawFloorFrame(8.0f + 0.0166f * float(frame++ % 60));
        glFinish();
        const auto drawn = Clock::now();
        platformPresentScaled(stand.canvas, 800, 600, stand.framebuffer, 1920, 1080);
        glFinish();
        const auto presented = Clock::now();
        floorMs.push_back(std::chrono::duration<double, std::milli>(drawn - begin).count());
        presentMs.push_back(std::chrono::duration<double, std::milli>(presented - drawn).count());
    }
    engine.renderTargets.screenFramebuffer = 0;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    const double floor = median(floorMs), present = median(presentMs);
    state.counters["floor_ms"] = floor;
    state.counters["present_ms"] = present;
    state.counters["share"] = floor > 0 ? present / floor : 0.0;
}
BENCHMARK(BM_PresentationShareOfFloorFrame)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(3.0);

// What --stereo dubois costs against the red/cyan picture: floor frames drawn both ways,
// alternately and timed apart, at 800 x 600. The second eye pays a glow of its own,
// and the mix is one more pass over the picture.
void BM_DuboisOverRedCyanFloorFrame(benchmark::State& state) {
    if (!startedUp) {
        state.SkipWithError("run after BM_StartUpToFirstMusicFrame");
        return;
    }
    StereoOutput redCyan, dubois;
    dubois.setUp(StereoMode::Dubois, 800, 600);
    using Clock = std::chrono::steady_clock;
    std::vector<double> redCyanMs, duboisMs;
    int64_t frame = 0;
    for (auto _ : state) {
        const float time = 8.0f + 0.0166f * float(frame++ % 60);
        const auto begin = Clock::now();
        redCyan.draw(drawFloorFrame, endFrameState, time);
        glFinish();
        const auto middle = Clock::now();
        dubois.draw(drawFloorFrame, endFrameState, time);
        glFinish();
        const auto end = Clock::now();
        redCyanMs.push_back(std::chrono::duration<double, std::milli>(middle - begin).count());
        duboisMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    }
    const double plain = median(redCyanMs), mixed = median(duboisMs);
    state.counters["red_cyan_ms"] = plain;
    state.counters["dubois_ms"] = mixed;
    state.counters["ratio"] = plain > 0 ? mixed / plain : 0.0;
}
BENCHMARK(BM_DuboisOverRedCyanFloorFrame)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(3.0);

}  // namespace
