// Entry point: options, window, start-up, music, then one frame per loop pass until a
// key, the window, the timeline or a signal ends the process (every way passes the
// platform's shutdown, which puts the display back).
#include "app/App.h"
#include "app/DemoContext.h"
#include "app/Offline.h"
#include "app/Picture.h"
#include "core/BuildVariant.h"
#include "core/ProgramName.h"
#include "effects/Stereo.h"
#include "effects/Timeline.h"
#include "platform/Platform.h"
#include "resources/DataFolder.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The way a run ends up. Play is also the "no mode chosen yet" value, so setMode accepts a second
// mode only while this is still Play.
enum class Mode { Play, Render, Still, Benchmark, Join };

// Every command-line choice, filled by parseOptions and checked as a whole by checkCombination
// before main acts on any of it.
struct Options {
    Mode mode = Mode::Play;
    RenderRequest render;
    // The *Given flags record whether an option was typed at all, even when its value equals the
    // default. checkCombination needs this to reject an option used with the wrong mode.
    bool fpsGiven = false, fromGiven = false, toGiven = false, crfGiven = false;
    int width = 800, height = 600;  // --size of stills and renders
    bool sizeGiven = false;
    const char* joinOutput = nullptr;
    // The names following --join's output, up to the next "--" argument. They are kept in the
    // order given, and joinMovies receives them as they are.
    std::vector<const char*> joinParts;
    double stillSeconds = 0;
    const char* stillOutput = nullptr;
    bool csv = false;
    bool windowed = false;    // no display-mode switch
    bool desktop = false;     // full screen at the desktop's size, no mode switch
    bool mute = false;        // no audio device; the clock still runs
    PictureChoice picture = PictureChoice::Auto;  // --picture: how a play fills its screen
    bool pictureGiven = false;
    // parseOptions writes the chosen mode straight into the global stereoMode, so that global is
    // already changed by the time a later option fails to parse.
    bool stereoGiven = false;  // --stereo: the mode itself is the global stereoMode
    // Set only by --start; without it startSeconds is ignored and a play begins at 0.
    bool seekAtStart = false;
    float startSeconds = 0;   // demo time of the first frame when seekAtStart
    const char* data = nullptr;   // --data: the data folder instead of the lookup
    const char* shots = nullptr;  // --shots: the F11 capture folder
};

// The program name fills all five forms; stereoModeNames() supplies the list of accepted --stereo
// values, so the text follows that list.
void printUsage(FILE* out, const char* name) {
    std::fprintf(out,
                 "usage: %s [--windowed | --desktop] [--picture native|800x600|auto]\n"
                 "            [--start SECONDS] [--mute] [--help] [--version]\n"
                 "       %s --render OUTPUT [--fps N] [--from SECONDS] [--to SECONDS]\n"
                 "            [--size WxH] [--crf N]\n"
                 "       %s --frame SECONDS --output FILE.png [--size WxH]\n"
                 "       %s --join OUTPUT PART...\n"
                 "       %s --benchmark [--csv]\n"
                 "Each form also takes --data DIR; playing also takes --shots DIR; all but\n"
                 "--join take --stereo %s.\n",
                 name, name, name, name, name, stereoModeNames());
}

// The usage text goes to stdout here, because --help is a successful run. Of the two later %s, the
// first is the second-build paragraph or an empty string, chosen by kSecondBuild, and the second
// is installedDataFromBin.
void printHelp(const char* name) {
    printUsage(stdout, name);
    std::printf(
        "\n"
        "Vornekka: a real-time production for red/cyan anaglyph glasses. It plays its\n"
        "music and draws eight scenes locked to it, then ends by itself after 159 s.\n"
        "%s\n"
        "Options (with none, the demo switches the display to 800 x 600 and plays):\n"
        "  --windowed         run in a window, 800 x 600 at first, no display-mode\n"
        "                     switch; resizing or maximising it scales the picture\n"
        "  --desktop          full screen at the desktop's own resolution, no mode\n"
        "                     switch: the 4:3 picture is scaled up between black bars\n"
        "  --picture native|800x600|auto\n"
        "                     native: draw the picture at the screen's or window's own\n"
        "                     4:3 size, as --size draws it, shown pixel for pixel between\n"
        "                     black bars; 800x600: draw 800 x 600 and scale it up; auto\n"
        "                     (default): native on a hardware renderer, 800x600 on a\n"
        "                     software one (llvmpipe, softpipe, SwiftShader)\n"
        "  --stereo MODE      how the two eyes are shown, playing and offline:\n"
        "                     red-cyan (default): both in one picture through colour\n"
        "                     masks, for red/cyan glasses; dubois: each eye in full colour,\n"
        "                     mixed by Dubois' matrices for the same glasses, with far less\n"
        "                     ghosting; side-by-side / top-bottom: the two eyes next to\n"
        "                     each other (1600 x 600) or one above the other (800 x 1200),\n"
        "                     for VR players and 3D monitors; half-side-by-side /\n"
        "                     half-top-bottom: each eye squeezed to half, 800 x 600 in all,\n"
        "                     for 3D televisions; left / right: one eye in full colour.\n"
        "                     --size sets the whole frame; a movie in a side-by-side or\n"
        "                     top-bottom mode is tagged with its layout; playing, eyes\n"
        "                     apart fill the whole screen or window\n"
        "  --start SECONDS    begin the music and the picture at SECONDS\n"
        "  --mute             play no sound; the demo clock runs all the same\n"
        "  --shots DIR        F11 saves its captures in DIR (default w:/shots)\n"
        "  --data DIR         read everything from the folder DIR (see Files)\n"
        "  --help             print this text and exit\n"
        "  --version          print the version and exit\n"
        "\n"
        "Offline (a hidden window, no sound device, no vsync; the picture and the clips\n"
        "follow a frame clock, so every run gives the same output; without a display\n"
        "they render offscreen, or run them under xvfb-run):\n"
        "  --render OUTPUT    render frames: OUTPUT ending in .mp4 or .mkv gets a video\n"
        "                     with the music, any other name a folder of numbered PNGs\n"
        "  --fps N            frames per second of the render (default 60)\n"
        "  --from SECONDS     demo time of the first frame (default 0)\n"
        "  --to SECONDS       demo time where the render ends (default 159, the end)\n"
        "  --size WxH         size of the render or still (default 800x600): the picture\n"
        "                     is drawn min(W/800, H/600) times larger, lines and points\n"
        "                     as thick in it, centred between black bars (1920x1080:\n"
        "                     1440 x 1080 between bars of 240)\n"
        "  --crf N            H.264 quality of a movie, 0 (lossless) to 51 (default 18);\n"
        "                     the movie is yuv420p at level 5.2\n"
        "  --frame SECONDS --output FILE.png\n"
        "                     one still at that demo time\n"
        "  --join OUTPUT PART...\n"
        "                     join movies rendered in parts (--render PART.mp4 --from A\n"
        "                     --to B, each part starting where the one before it ends,\n"
        "                     all at the same size, rate and --crf) into OUTPUT: the\n"
        "                     pictures copied, the music encoded once for the whole\n"
        "                     stretch (from sorvan.mp3 of the data folder); no window\n"
        "  --benchmark        time frames of every scene and of the bare stereo floor,\n"
        "                     drawn alternately; prints median, 95th percentile, fps,\n"
        "                     the ratio to the floor frames drawn beside each scene,\n"
        "                     start-up time and peak memory\n"
        "  --csv              with --benchmark: the table as CSV\n"
        "\n"
        "Keys:\n"
        "  Escape             quit\n"
        "  Left / Right       back / forward 1 second\n"
        "  Down / Up          back / forward 5 seconds\n"
        "  Page Up / Page Down  back / forward 30 seconds\n"
        "  P                  pause and resume\n"
        "  L                  reload the materials (materials/ of the data folder)\n"
        "  F11                save the frame as shotNNNN.png in w:/shots/ of the working\n"
        "                     directory, or in the --shots folder (folders are created);\n"
        "                     always the 800 x 600 picture, whatever the window's size\n"
        "                     (with the eyes placed apart, the whole frame)\n"
        "  The keypad's arrows and Page Up / Page Down (Num Lock off) work as well; on a\n"
        "  Cyrillic or Greek layout Escape, L and P are the keys in those places.\n"
        "\n"
        "Ctrl-C, SIGTERM and SIGHUP end any run within a second with status 128 + the\n"
        "signal's number; every way out puts the display back. An interrupted --render\n"
        "removes the file it was writing.\n"
        "\n"
        "Files: everything is read from one data folder, the first of:\n"
        "  1. the folder given with --data DIR (it must exist and not be empty);\n"
        "  2. \"data\" in the working directory, when there is one;\n"
        "  3. the installed data, %s from the program's own folder;\n"
        "otherwise \"data\" is still tried, and the first file missing there is reported.\n"
        "It holds sorvan.mp3 (music), PNG/JPEG textures, AML models, materials/, AVI clips\n"
        "and text.bin; vornekka-make-data --output DIR writes it. Without a playable\n"
        "music file the demo runs silent.\n",
        kSecondBuild ? "This is the second build: the stereo camera has no eye offset, the\n"
                       "material set-up draws no loading frame of its own, and no \"overlay\"\n"
                       "texture is loaded (later textures keep the higher anisotropy).\n"
                     : "",
        installedDataFromBin);
}

// Records the run's mode, or fails if another mode option came first. Repeating the same one fails
// too: "--benchmark --benchmark" finds Benchmark already set and is rejected.
bool setMode(Options& options, Mode mode, const char* name) {
    if (options.mode != Mode::Play) {
        std::fprintf(stderr, "%s: --render, --frame, --join and --benchmark exclude each other\n",
                     name);
        return false;
    }
    options.mode = mode;
    return true;
}

// A non-negative number of seconds after argv[i]; advances i.
bool readSeconds(int argc, char** argv, int& i, const char* name, double& seconds) {
    const char* option = argv[i];
    // A missing value is reported before argv is read past its end; i is left where it was.
    if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a number of seconds\n", name, option);
        return false;
    }
    const char* value = argv[++i];
    char* end = nullptr;
    seconds = std::strtod(value, &end);
    // strtod must consume the whole argument. "12.5" passes, while "12s", "", "inf", "nan", "-1"
    // and anything above a million seconds are refused. Exponent forms such as "1e2" (100 s) are
    // accepted.
    if (end == value || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 1.0e6) {
        std::fprintf(stderr, "%s: %s: '%s' is not a number of seconds\n", name, option, value);
        return false;
    }
    return true;
}

// A whole number from `low` to `high` after argv[i]; advances i.
bool readWholeNumber(int argc, char** argv, int& i, const char* name, long low, long high,
                     int& number) {
    const char* option = argv[i];
    // A missing value becomes the empty string, which strtol cannot read, so it fails with the
    // usual message showing ''. In that case i is not advanced.
    const char* value = i + 1 < argc ? argv[++i] : "";
    char* end = nullptr;
    const long parsed = std::strtol(value, &end, 10);
    // An out-of-range strtol result saturates at LONG_MIN or LONG_MAX, which falls outside
    // low..high, so overflowing input is refused by the same test.
    if (end == value || *end != '\0' || parsed < low || parsed > high) {
        std::fprintf(stderr, "%s: %s: '%s' is not a whole number from %ld to %ld\n", name,
                     option, value, low, high);
        return false;
    }
    // The narrowing cast keeps the value, because each caller's range (1..1000, 0..51) fits in
    // int.
    number = static_cast<int>(parsed);
    return true;
}

// Options that only make sense with a mode they were not given with.
bool checkCombination(const Options& options, const char* name) {
    // Runs after every argument is read, so options are accepted in any order; for example "--fps
    // 30 --render out.mp4" passes, because only the final mode is compared.
    const bool renderOnly = options.fpsGiven || options.fromGiven || options.toGiven;
    if ((renderOnly || options.crfGiven) && options.mode != Mode::Render) {
        std::fprintf(stderr, "%s: --fps, --from, --to and --crf belong to --render\n", name);
        return false;
    }
    if (options.sizeGiven && options.mode != Mode::Render && options.mode != Mode::Still) {
        std::fprintf(stderr, "%s: --size belongs to --render and --frame\n", name);
        return false;
    }
    if (options.mode == Mode::Join && options.joinParts.empty()) {
        std::fprintf(stderr, "%s: --join needs an output and at least one part\n", name);
        return false;
    }
    // Compares the defaults from RenderRequest when --from or --to is left out, so "--from 200"
    // alone is refused unless the default end lies later.
    if (options.mode == Mode::Render && options.render.to <= options.render.from) {
        std::fprintf(stderr, "%s: --to must be later than --from\n", name);
        return false;
    }
    // Still mode and an --output name must appear together: --output without --frame and --frame
    // without --output both stop here.
    if ((options.mode == Mode::Still) != (options.stillOutput != nullptr)) {
        std::fprintf(stderr, "%s: --frame and --output go together\n", name);
        return false;
    }
    if (options.stereoGiven && options.mode == Mode::Join) {
        std::fprintf(stderr, "%s: --join copies its parts as they are; --stereo is for drawing\n",
                     name);
        return false;
    }
    if (options.csv && options.mode != Mode::Benchmark) {
        std::fprintf(stderr, "%s: --csv belongs to --benchmark\n", name);
        return false;
    }
    // Every mode but Play reaches a hidden window with no display-mode switch or sound, so the
    // options that only shape a play are refused outright rather than ignored.
    const bool offline = options.mode != Mode::Play;
    if (offline && (options.windowed || options.desktop || options.mute || options.seekAtStart ||
                    options.shots || options.pictureGiven)) {
        std::fprintf(stderr,
                     "%s: --windowed, --desktop, --picture, --mute, --start and --shots are for "
                     "playing\n",
                     name);
        return false;
    }
    if (options.windowed && options.desktop) {
        std::fprintf(stderr, "%s: --windowed and --desktop exclude each other\n", name);
        return false;
    }
    return true;
}

// Returns false with a message on stderr for anything it does not understand.
bool parseOptions(int argc, char** argv, Options& options) {
    // Only the part after the last '/' is used in messages, so "./build/vornekka" prints as
    // "vornekka".
    const char* name = programName(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // --help and --version exit at once with status 0, wherever they appear and whatever
        // follows them, so later bad options are never reported.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printHelp(name);
            std::exit(0);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", name, VORNEKKA_VERSION);
            std::exit(0);
        } else if (std::strcmp(arg, "--windowed") == 0) {
            options.windowed = true;
        } else if (std::strcmp(arg, "--desktop") == 0) {
            options.desktop = true;
        } else if (std::strcmp(arg, "--picture") == 0) {
            // Like readWholeNumber, a missing value becomes "" and fails parsing, so "--picture"
            // at the end of the line reports ''.
            const char* value = i + 1 < argc ? argv[++i] : "";
            if (!parsePictureChoice(value, options.picture)) {
                std::fprintf(stderr, "%s: --picture: '%s' is not native, 800x600 or auto\n", name,
                             value);
                return false;
            }
            options.pictureGiven = true;
        } else if (std::strcmp(arg, "--stereo") == 0) {
            const char* value = i + 1 < argc ? argv[++i] : "";
            // The value is parsed into the global stereoMode and not into Options; main and
            // prepareShow read it from there.
            if (!parseStereoMode(value, stereoMode)) {
                std::fprintf(stderr, "%s: --stereo: '%s' is not one of %s\n", name, value,
                             stereoModeNames());
                return false;
            }
            options.stereoGiven = true;
        } else if (std::strcmp(arg, "--mute") == 0) {
            options.mute = true;
        } else if (std::strcmp(arg, "--render") == 0 || std::strcmp(arg, "--output") == 0 ||
                   std::strcmp(arg, "--data") == 0 || std::strcmp(arg, "--shots") == 0) {
            // The four options that take a name share one check: the name must exist, be non-empty
            // and be at most 4000 bytes. The index is advanced only after the check passes.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strlen(argv[i + 1]) > 4000) {
                std::fprintf(stderr, "%s: %s needs a file or folder name (up to 4000 bytes)\n",
                             name, arg);
                return false;
            }
            if (std::strcmp(arg, "--data") == 0) {
                options.data = argv[++i];
            } else if (std::strcmp(arg, "--shots") == 0) {
                options.shots = argv[++i];
            } else if (std::strcmp(arg, "--render") == 0) {
                // setMode is called before the name is consumed, so a second mode option fails
                // before argv is advanced.
                if (!setMode(options, Mode::Render, name)) return false;
                options.render.output = argv[++i];
            } else {
                options.stillOutput = argv[++i];
            }
        } else if (std::strcmp(arg, "--frame") == 0 || std::strcmp(arg, "--from") == 0 ||
                   std::strcmp(arg, "--to") == 0) {
            double seconds = 0;
            if (!readSeconds(argc, argv, i, name, seconds)) return false;
            if (std::strcmp(arg, "--frame") == 0) {
                if (!setMode(options, Mode::Still, name)) return false;
                options.stillSeconds = seconds;
            } else if (std::strcmp(arg, "--from") == 0) {
                options.render.from = seconds;
                options.fromGiven = true;
            } else {
                options.render.to = seconds;
                options.toGiven = true;
            }
        } else if (std::strcmp(arg, "--fps") == 0) {
            if (!readWholeNumber(argc, argv, i, name, 1, 1000, options.render.fps)) return false;
            options.fpsGiven = true;
        } else if (std::strcmp(arg, "--size") == 0) {
            const char* value = i + 1 < argc ? argv[++i] : "";
            // "%n" stores how many characters the two numbers used, and the next test requires
            // that to be the whole argument. For "1920x1080" this gives width 1920, height 1080
            // and end 9, while "1920x1080p" stops at 'p' and is refused. Each number is read with
            // at most five digits.
            int width = 0, height = 0, end = 0;
            if (std::sscanf(value, "%5dx%5d%n", &width, &height, &end) != 2 ||
                value[end] != '\0' || width < 16 || height < 16 || width > 8192 ||
                height > 8192) {
                std::fprintf(stderr, "%s: --size: '%s' is not WIDTHxHEIGHT, 16 to 8192 each\n",
                             name, value);
                return false;
            }
            options.width = width;
            options.height = height;
            options.sizeGiven = true;
        } else if (std::strcmp(arg, "--crf") == 0) {
            if (!readWholeNumber(argc, argv, i, name, 0, 51, options.render.crf)) return false;
            options.crfGiven = true;
        } else if (std::strcmp(arg, "--join") == 0) {
            // The mode is claimed first, so a second --join, or --join after --render, fails
            // before any names are taken.
            if (!setMode(options, Mode::Join, name)) return false;
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "%s: --join needs an output file name\n", name);
                return false;
            }
            options.joinOutput = argv[++i];
            // The parts are every name after it, up to the next option.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                options.joinParts.push_back(argv[++i]);
        } else if (std::strcmp(arg, "--benchmark") == 0) {
            if (!setMode(options, Mode::Benchmark, name)) return false;
        } else if (std::strcmp(arg, "--csv") == 0) {
            options.csv = true;
        } else if (std::strcmp(arg, "--start") == 0) {
            // Checked like readSeconds, but the value is kept as a float, the type the demo clock
            // and seekShow use.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: --start needs a number of seconds\n", name);
                return false;
            }
            const char* value = argv[++i];
            char* end = nullptr;
            double seconds = std::strtod(value, &end);
            if (end == value || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
                seconds > 1.0e6) {
                std::fprintf(stderr, "%s: --start: '%s' is not a number of seconds\n", name,
                             value);
                return false;
            }
            options.seekAtStart = true;
            options.startSeconds = static_cast<float>(seconds);
        } else {
            std::fprintf(stderr, "%s: unknown option '%s'\n", name, arg);
            return false;
        }
    }
    // Reached only when every argument was understood; the cross-option rules are checked last
    // because they depend on the final mode.
    return checkCombination(options, name);
}

// What a play asked for, kept for the steps and frames the main loop runs after main.
bool playMuted = false;
// prepareShow and rewindShow take no arguments, so main passes the play's --mute and --start
// through these file-scope variables before the loop starts.
bool playSeeks = false;      // --start: the play starts at playStartSeconds
float playStartSeconds = 0;

// The show from `seconds` on, as a play that started there: the clock, and what the
// scenes before it would have left (clips running, states switched on).
void seekShow(float seconds) {
    // The demo context's clock jumps first. The clip and state schedule is then replayed up to the
    // same moment, at a fixed 60 frames per second, so a jump is reproduced the same way whatever
    // rate the display runs at.
    demoContext.seek(seconds);
    constexpr int kNominalFps = 60;
    // Seconds become whole milliseconds by truncation: 12.5 s gives 12500, and 0.0005 s gives 0.
    catchUpWithSchedule(kNominalFps, static_cast<int64_t>(seconds * 1000.0f),
                        platformClipMilliseconds());
}

// The start-up's steps, then the stereo output and the music of the play.
bool prepareShow() {
    // While startUpStep reports true, this returns true and goes no further. Only the call where
    // it reports false sets up the stereo output and the music, and then returns false.
    if (startUpStep()) return true;
    int frameWidth = 0, frameHeight = 0;
    // The stereo output is sized to the picture frame chosen earlier by choosePicture, not to the
    // window.
    pictureFrameSize(frameWidth, frameHeight);
    stereoOutput.setUp(stereoMode, frameWidth, frameHeight);

    // Static, because demoContext.music keeps its address after this function returns; a local
    // would leave that pointer dangling.
    static MusicStream music;
    // Muted, the stream is still opened and played, so the demo clock that reads it still
    // advances.
    music.open(musicFile.c_str(), playMuted);
    demoContext.music = &music;
    music.play();
    // The first frame looks as it does in a play from 0 s: the clips already started
    // run from their first use, and what earlier scenes left switched on stays on.
    if (playSeeks) seekShow(playStartSeconds);
    return false;
}

// Unpauses first, so after a rewind the show runs again from 0 or from the --start time rather
// than sitting paused at its new position.
void rewindShow(bool fromTheTop) {
    if (demoContext.paused) demoContext.togglePause();
    seekShow(fromTheTop ? 0.0f : playStartSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    // llvmpipe frees its per-flush buffers every frame; without this glibc returns the
    // heap to the system and faults it back in, doubling the cost of a heavy frame.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Installed before the options are parsed, so a signal arriving at any later point is handled.
    platformHandleSignals();

    Options options;
    // A failed parse has already printed its specific reason; the usage follows it, and the exit
    // status is 2. --help and --version never return here.
    if (!parseOptions(argc, argv, options)) {
        printUsage(stderr, programName(argv[0]));
        return 2;
    }
    // The data folder is chosen before any path is resolved, so musicFile and everything loaded
    // later come from the same folder.
    chooseDataFolder(options.data);
    musicFile = dataPath("sorvan.mp3");
    // Without --shots, the capture folder keeps whatever screenCapture already holds.
    if (options.shots) screenCapture.folder = options.shots;

    // Joining needs no window: the pictures are copied, only the music is encoded.
    if (options.mode == Mode::Join) return joinMovies(options.joinOutput, options.joinParts);

    // Width and height come from the globals screenWidth and screenHeight. resizeView later sets
    // the view from the same two values once the window exists.
    viewportWidth = screenWidth;
    viewportHeight = screenHeight;
    PlatformWindowRequest request;
    request.title = windowTitle;
    request.width = screenWidth;
    request.height = screenHeight;
    request.colourBits = 32;
    // The default play switches the display mode; --windowed and --desktop each turn that off, and
    // only a window may be resized.
    request.fullScreen = !options.windowed && !options.desktop;
    request.desktop = options.desktop;
    request.resizable = options.windowed;
    const bool offline = options.mode != Mode::Play;
    if (offline) {
        // Without --size, the frame size follows the stereo mode rather than staying at the 800 x
        // 600 defaults.
        if (!options.sizeGiven) stereoFrameSize(stereoMode, options.width, options.height);
        prepareCapture(captureLayout(options.width, options.height, stereoMode));
        // The offline window is hidden, never full screen, and without vsync, so frames are not
        // held back to the display's rate.
        request.fullScreen = false;
        request.hidden = true;
        request.vsync = false;
    }
    PlatformWindowResult opened = platformOpenWindow(request);
    // A failed window ends the run with status 1. A failed mode switch only warns, and the run
    // continues in a window.
    if (opened == PlatformWindowResult::Failed) {
        platformShowError("Error creating window!");
        return 1;
    }
    if (opened == PlatformWindowResult::ModeSwitchFailed)
        platformShowError("Mode Switch Failed.\nRunning In Windowed Mode.");
    resizeView(screenWidth, screenHeight);
    // Offline runs draw at --size, so the play-only picture choice is applied only when playing.
    if (!offline) choosePicture(options.picture);

    if (offline) {
        // Offline runs do the whole start-up in one call here, while a play spreads its steps over
        // prepareShow calls.
        startUp(true);
        // Only a render passes its request; a still or a benchmark begins the capture with null.
        beginCapture(options.mode == Mode::Render ? &options.render : nullptr);
        switch (options.mode) {
        case Mode::Render: return renderOffline(options.render);
        case Mode::Still: return renderStill(options.stillSeconds, options.stillOutput);
        case Mode::Benchmark: {
            // As a play opens it, so the start-up figure waits for the first seconds of
            // the music and the peak memory holds the stream's ring.
            static MusicStream music;
            music.open(musicFile.c_str(), true);
            return runBenchmark(options.csv);
        }
        // Play and Join are listed so the switch covers every mode. Join returned earlier, and
        // Play never reaches this switch because offline is false for it.
        case Mode::Play:
        case Mode::Join: break;
        }
    }

    // These must be set before platformRunMainLoop, because prepareShow and rewindShow read them
    // from inside the loop.
    playMuted = options.mute;
    playSeeks = options.seekAtStart;
    playStartSeconds = options.startSeconds;
    PlatformShow show;
    show.startUpStep = prepareShow;
    // Each pass handles input first, then draws and presents one frame, so a key pressed before a
    // frame affects that frame.
    show.frame = [] {
        dispatchEvents();
        drawFrame();
        swapBuffers();
    };
    show.rewind = rewindShow;
    // From here the platform drives the show: it calls startUpStep, then frame on each pass, and
    // rewind when asked.
    platformRunMainLoop(show);
}
