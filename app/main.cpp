// zephrana: the game's one executable. See --help.
#include <CLI/CLI.hpp>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/run.h"
#include "engine/content/content_prefetch.h"

namespace {

// A finite number from min to max. CLI11's own range check lets "nan" through, and
// a run that counts frames to a NaN or past a long's range never ends.
std::string Shown(double v) {
    // "%.10g" writes the bounds as a person would: 1e6 comes out as 1000000 and 0.0001 as 0.0001,
    // where std::to_string would give 0.000100.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The validator returns a message for a bad value and empty text for a good one, which CLI11 takes
// as acceptance. It leaves the text as typed, so check is enough for it. The second argument is
// the range shown in the help.
CLI::Validator Within(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // Asked as "not inside" rather than "outside": NaN fails both comparisons, so the
            // negation refuses it, while v < min || v > max would let it in. *end refuses "0.5s".
            // Empty text gives 0 with nothing left over, so it has a test of its own.
            if (text.empty() || *end || !(v >= min && v <= max))
                return "must be a number from " + Shown(min) + " to " + Shown(max) + ", not '" + text + "'";
            return {};
        },
        "in " + Shown(min) + " to " + Shown(max));
}

// A whole number of 0 or more that fits 64 bits: "-1" must not become 2^64 - 1.
CLI::Validator Unsigned64() {
    // Rewrites the text it accepts, so it has to be attached with transform; CLI11 does not keep
    // changes made under check.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t v = 0;
            // For an unsigned type from_chars takes no leading space or sign, and it reports
            // 18446744073709551616 as out of range instead of wrapping. It stops at the x of "7x"
            // without an error, which is why end is compared as well.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size())
                return "must be a whole number from 0 to 18446744073709551615, not '" + text + "'";
            text = std::to_string(v);  // CLI11 would read "010" as eight
            return {};
        },
        "in 0 to 18446744073709551615");
}

// A whole number from min to max, written in plain decimal digits: CLI11's own reading
// takes "0x10" as 16 and lets a space through on one side but not the other.
CLI::Validator WholeNumber(long long min, long long max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            long long v = 0;
            // from_chars accepts a minus but not a plus, so one leading plus is stepped over: "+5"
            // reads as 5.
            const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
            auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
            // With 0 to 1000, "-1" parses well and then fails v < min. A number too long for 64
            // bits leaves v at 0, which lies in that range, so ec must be tested too.
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
                return "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                       text + "'";
            // Handed on in its plain form: CLI11 would read "010" as eight.
            text = std::to_string(v);
            return {};
        },
        "in " + std::to_string(min) + " to " + std::to_string(max));
}

}  // namespace

// Flags are parsed into o and a few locals, then combinations that one flag's validator cannot see
// are refused, and last the content is found and the game run. Bad arguments thus end with
// kExitBadArguments before RunGame is called.
int main(int argc, char** argv) {
    using namespace zeph;
    // The HTTP library writes to its sockets without MSG_NOSIGNAL: a server that closes a
    // connection while a save is still being sent must cost that request, not the game.
    std::signal(SIGPIPE, SIG_IGN);
    // Its thread gets going while the command line is read; the run tells it what to read.
    auto prefetch = std::make_unique<ContentPrefetch>();
    RunOptions o;
    // A borrowed pointer: main keeps the owner until RunGame has returned, so it stays valid for
    // the whole run.
    o.prefetch = prefetch.get();
    // CLI11 keeps references to the variables bound below and fills them during parse, so they
    // have to live until then.
    std::string content;
    CLI::App app{"Zephrana: fly a two-engine rocket, collect the astronauts, land."};
    app.set_version_flag("--version", std::string("zephrana ") + ZEPH_VERSION);
    app.add_flag("--headless", o.headless,
                 "Run without a window or sound device, at a fixed frame time, as fast as the "
                 "machine allows");
    app.add_option("--frame-dt", o.frameDt, "Frame time, seconds (default 1/60): fixed in a headless run; in a window, given, it replaces the real frame time so that pictures of a run repeat, and the run goes on when the window is in the background")
        ->check(Within(0.0001, 0.5));
    app.add_option("--seed", o.seed, "Seed of the shared random generator (default 0)")
        ->transform(Unsigned64());
    // At the shortest --frame-dt this bound caps a run at 1e6 / 0.0001 = 10^10 frames: too many
    // for 32 bits, well inside 64.
    app.add_option("--seconds", o.seconds, "End the run after this many seconds of frame time")
        ->check(Within(0.0001, 1e6));
    app.add_option("--profile", o.profile,
                   "Keep preferences, saves, the log and the analytics all in this folder instead of "
                   "the user's own (see below)");
    app.add_option("--report", o.report,
                   "Write a JSON report of the run at exit to FILE, or '-' for standard output");
    app.add_option("--content", content,
                   "Content folder (default: $ZEPH_CONTENT, else the installed content beside the "
                   "executable)");
    app.add_option("--scene", o.scene,
                   "Scene to start in (default: Loading, which logs in and then loads Level1; "
                   "a run that starts in Level1 plays offline)");
    // Stays empty when not given, which lets OpenBackend fall back to backend.json; "--backend
    // embedded" is a choice of its own and overrides a server address in that file.
    app.add_option("--backend", o.backend,
                   "Game server to log in to, e.g. http://127.0.0.1:8080, or 'embedded' for the "
                   "game service inside the game (the default; also set by \"backend\" in "
                   "backend.json beside the preferences)");
    // A level places about as many astronauts as its number: past a thousand a second of
    // play takes longer than a second.
    app.add_option("--level", o.level, "Start the level scene at this level number (after the start-up login, unless "
                   "--scene is given)")
        ->transform(WholeNumber(0, 1000));
    // The names here repeat by hand the tests and the key table in app/input_script.cpp, so a name
    // added there needs adding here as well.
    app.add_option("--script", o.script,
                   "Play input from FILE: lines of 'SECONDS NAME VALUE' (axes Horizontal, Vertical, "
                   "Horizontal2, Vertical2 in -1..1; buttons Fire1, Fire2 held while 1), 'SECONDS press NAME' "
                   "(a button by object or handler name), 'SECONDS type TEXT', 'SECONDS key NAME' (Escape, "
                   "Return, Space, Up, Down, Left, Right, Tab, Backspace, Delete, Home, End) and 'SECONDS blur' "
                   "(the window loses its focus)");
    std::string pilotKind;
    // The kind may be left out, and a bare --pilot then has the empty kind, which is why "" is
    // among the allowed values.
    auto* pilotOption = app.add_option("--pilot", pilotKind,
                 "Let the built-in pilot fly, through the sticks and buttons; it presses on through the "
                 "screens (name, rating prompt with five stars, play again) and so plays game after game. "
                 "'--pilot novice' flies with a person's limits: 0.25 s late, the keyboard's eight "
                 "directions, fire on or off, only what the screen shows")
        ->expected(0, 1)
        ->check(CLI::IsMember({"", "novice"}));
    app.add_flag("--demo", o.demo,
                 "Attract demo: the pilot flies level after level in the window, the on-screen "
                 "controls showing what it presses; progress goes to a throwaway profile");
    app.add_option("--screenshot", o.screenshot,
                   "Write a PNG of the window to FILE at the end of the run (use with --seconds)");
    // "010" here means 10, English; read as octal it would pick 8.
    app.add_option("--system-language", o.systemLanguage,
                   "Run as if the device's language were N (the game's language numbers: 9 Dutch, "
                   "10 English, 14 French, 15 German, 21 Italian, 22 Japanese, 23 Korean, "
                   "26 Norwegian, 27 Polish, 28 Portuguese, 30 Russian, 34 Spanish, 37 Turkish, "
                   "38 Ukrainian, 42 Unknown; the full list is in the README). A language chosen "
                   "in the game's menu still wins")
        ->transform(WholeNumber(0, 42));
    app.footer("Every number a flag takes has the range shown beside it; a value outside it, or "
               "any other bad argument, ends the run with exit status 2. Exit status: 0 success, "
               "2 bad arguments, 3 content error, 1 any other failure.");
    app.add_option("--review", o.review,
                   "How the desktop's stand-in store answers the in-app review: 'succeed', or "
                   "'fail' (the store page opens instead); default: content/services/review.json")
        ->check(CLI::IsMember({"succeed", "fail"}));
    app.add_option("--ads", o.ads,
                   "The stand-in ads SDK: 'fill' (house ads load), 'nofill' (none loads) or 'fail' "
                   "(initialization fails); default: content/services/ads.json")
        ->check(CLI::IsMember({"fill", "nofill", "fail"}));
    app.add_flag("--show-fps", o.showFps, "Show the frame rate in the HUD (shown anyway in a debug build)");
    app.add_option("--controls", o.controls,
                   "The controls the lessons and hints name until the player uses a device: 'keys', 'pad' "
                   "or 'touch' (default: keys on the desktop; then always the device last used)")
        ->check(CLI::IsMember({"keys", "pad", "touch"}));
    std::string until;
    app.add_option("--until", until,
                   "End the run at an event: 'gameover' ends it once the game-over sequence has "
                   "decided the outcome")
        ->check(CLI::IsMember({"gameover"}));
    // The raw string ends at the first closing bracket directly followed by a double quote, so
    // that pair must not appear in the help text.
    app.footer(R"(Keys:
  left engine    aim W A S D, fire Space or Left Shift
  right engine   aim the arrow keys, fire Right Shift, Right Ctrl, Enter or Keypad 0
  controller     the sticks aim, the shoulder buttons or triggers fire
  touch, mouse   the lower sticks aim, the buttons above them fire
  F11, Alt+Enter toggle fullscreen; closing the window quits

Files (without --profile):
  preferences    $XDG_CONFIG_HOME/zephrana/prefs.json   (default ~/.config/zephrana)
  log            $XDG_STATE_HOME/zephrana/zephrana.log  (default ~/.local/state/zephrana)
  analytics      $XDG_STATE_HOME/zephrana/analytics.jsonl
  saves          $XDG_DATA_HOME/zephrana/backend.sqlite (default ~/.local/share/zephrana)
  The log and the analytics are set aside at 1 MiB as FILE.1, FILE.2, FILE.3.

Environment:
  ZEPH_CONTENT   the content folder, when --content is not given

Exit status: 0 success, 2 bad arguments, 3 content error (the message names the file,
object, component and field), 1 any other failure (no display for the window, a report
that cannot be written).)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as exceptions too; exit prints their text and returns
        // 0. CLI11's other codes, such as the one for "--frame-dt 2", are folded into
        // kExitBadArguments.
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitBadArguments;
    }
    o.untilGameOver = until == "gameover";
    // pilotKind is empty both for a bare --pilot and for no --pilot, so presence is read from the
    // count.
    o.pilot = pilotOption->count() > 0;
    o.novicePilot = pilotKind == "novice";
    // The count tells a given value from the default even when the two are equal.
    o.frameDtGiven = app.count("--frame-dt") > 0;
    if (o.headless && (o.demo || !o.screenshot.empty())) {
        // Named as given: the message speaks only of the flags on this command line.
        const std::string needs = o.demo && !o.screenshot.empty() ? "--demo and --screenshot need"
                                  : o.demo                        ? "--demo needs"
                                                                  : "--screenshot needs";
        std::cerr << "zephrana: " << needs << " the window; drop --headless\n";
        return kExitBadArguments;
    }
    // Tested before the next check, so --demo with both --pilot and --script gets this message,
    // and the next one deals with runs without the demo.
    if (o.demo && (!o.script.empty() || o.pilot)) {
        std::cerr << "zephrana: the demo flies by itself; --script and --pilot do not go with --demo\n";
        return kExitBadArguments;
    }
    if (o.pilot && !o.script.empty()) {
        std::cerr << "zephrana: --pilot and --script both drive the sticks; choose one\n";
        return kExitBadArguments;
    }
    // Comes after the argument checks, so a bad command line is reported before the content folder
    // is looked for.
    o.contentRoot = FindContent(content, argv[0]);
    const int status = RunGame(o);
    // Ownership goes with this call, so o.prefetch must not be used after it.
    LeaveWithProcess(std::move(prefetch));
    return status;
}
