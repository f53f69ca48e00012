// Sound files and the OpenAL device: the reader takes what our clips are made of and
// refuses the rest plainly, every clip the level names ships and fits, and the device
// backend plays, stops and pauses without a speaker (OpenAL Soft's silent device).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/openal_audio.h"
#include "engine/audio/wav_file.h"
#include "platform/audio.h"
#include "platform/json.h"
#include "platform/log.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

// Every test here plays into OpenAL Soft's silent device, even on a machine with
// speakers: tests make no noise. It must be chosen before the library first starts.
const bool kSilentDevice = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// The clips in the source tree, so the tests check the files that are shipped and not a copy made
// by a build.
const fs::path kSounds = fs::path(ZEPH_SOURCE_CONTENT_DIR) / "sounds";

// A WAV file from its parts, so each case can break exactly one thing.
struct WavParts {
    // The format code in the header: 1 is plain PCM and 3 is floating point. The cases use 2, a
    // compressed form, together with a header that does not fit it.
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    // With the default 16-bit mono, 400 bytes are 200 frames, or 200 / 22050 s. The file is intact
    // while this equals the written size; a larger claim makes it look cut short.
    uint32_t dataBytes = 400;   // what the header claims
    uint32_t writtenBytes = 400;
    bool listBeforeData = false;  // an odd-sized extra chunk, padded
    bool dataFirst = false;
    std::string magic = "RIFF";
};

// Writes the lowest bytes of a number, least significant first, as WAV headers store them:
// Le(0x1234, 2) gives the bytes 34 12. Higher bytes are dropped, and at most 4 bytes may be asked
// for, since a shift by 32 or more is undefined.
std::string Le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Puts the chunks together in the chosen order without checking that they make sense, since the
// cases need inconsistent files.
std::string WavBytes(const WavParts& w) {
    // A format chunk of 16 bytes. The bytes per second and the bytes per frame are derived from
    // the other values, for the defaults 44100 and 2, so changing one part leaves the rest of the
    // header consistent.
    std::string fmt = "fmt " + Le(16, 4) + Le(w.format, 2) + Le(w.channels, 2) + Le(w.rate, 4) +
                      Le(w.rate * w.channels * w.bits / 8, 4) + Le(w.channels * w.bits / 8, 2) + Le(w.bits, 2);
    // The claimed and the written size are separate here. An odd size gets no padding byte, which
    // is harmless only as long as nothing follows this chunk.
    std::string data = "data" + Le(w.dataBytes, 4) + std::string(w.writtenBytes, '\x10');
    // The chunk claims 3 bytes but takes up 4, because chunks start at even offsets. A reader that
    // skips only the claimed 3 lands on the padding and misses the data chunk. The zero is added
    // as a char because a zero inside a string literal would end it.
    std::string list = w.listBeforeData ? "LIST" + Le(3, 4) + "abc" + '\0' : "";
    std::string body = "WAVE" + (w.dataFirst ? data + fmt : fmt + list + data);
    // The size counts everything after itself: 436 for the default file of 444 bytes. It follows
    // the bytes really written, so in the "cut short" case only the data chunk's own size is
    // wrong.
    return w.magic + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST(WavFile, ReadsWhatOurClipsAreMadeOf) {
    struct Case {
        std::string name;
        WavParts parts;
        bool ok;
        size_t bytes;
        double seconds;
        int channels = 0;  // what the device gets, where SDL converted (0: as stored)
        int bits = 0;
    };
    // Starts from the intact default and lets each case change just what it is about.
    auto with = [](auto change) {
        WavParts s;
        change(s);
        return s;
    };
    // The expected sizes come from whole frames. 401 bytes of 16-bit mono hold 200 frames, so the
    // odd byte is dropped. Converted files are counted again at 2 bytes a sample: 402 bytes at 24
    // bits are 134 frames and become 268 bytes, and 600 bytes of six channels are 50 frames, which
    // become 200 bytes in stereo.
    const std::vector<Case> cases = {
        {"16-bit mono", {}, true, 400, 200 / 22050.0},
        {"8-bit mono", with([](WavParts& s) { s.bits = 8; }), true, 400, 400 / 22050.0},
        {"16-bit stereo 44.1 kHz", with([](WavParts& s) { s.channels = 2; s.rate = 44100; }), true, 400,
         100 / 44100.0},
        {"8-bit stereo", with([](WavParts& s) { s.channels = 2; s.bits = 8; }), true, 400, 200 / 22050.0},
        {"a padded chunk before the data", with([](WavParts& s) { s.listBeforeData = true; }), true, 400,
         200 / 22050.0},
        {"a ragged last frame", with([](WavParts& s) { s.dataBytes = s.writtenBytes = 401; }), true, 400,
         200 / 22050.0},
        // Other sample formats are SDL's to read: the device gets 16 bits, at most stereo.
        {"floating point", with([](WavParts& s) { s.format = 3; s.bits = 32; }), true, 200, 100 / 22050.0, 1, 16},
        {"24-bit", with([](WavParts& s) { s.bits = 24; s.dataBytes = s.writtenBytes = 402; }), true, 268,
         134 / 22050.0, 1, 16},
        {"six channels mixed to two", with([](WavParts& s) { s.channels = 6; s.dataBytes = s.writtenBytes = 600; }),
         true, 200, 50 / 22050.0, 2, 16},
        {"compressed with a broken header", with([](WavParts& s) { s.format = 2; }), false, 0, 0},
        {"cut short", with([](WavParts& s) { s.writtenBytes = 100; }), false, 0, 0},
        // A header that claims more than the file holds is refused before anything is
        // allocated for it.
        {"a data chunk claiming 4 GiB", with([](WavParts& s) { s.dataBytes = 0xFFFFFFF0u; }), false, 0, 0},
        {"data before format", with([](WavParts& s) { s.dataFirst = true; }), false, 0, 0},
        {"not a WAV", with([](WavParts& s) { s.magic = "OggS"; }), false, 0, 0},
    };
    fs::path dir = test::MakeTempDir("wav");
    for (const Case& c : cases) {
        fs::path file = dir / "clip.wav";
        // The stream is a temporary, so the file is flushed and closed at the end of this line,
        // before the reader opens it.
        std::ofstream(file, std::ios::binary) << WavBytes(c.parts);
        WavData wav;
        std::string error;
        bool ok = ReadWav(file, wav, error);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
        if (!ok) {
            // A refusal must come with a reason. The checks after it are skipped, as there are no
            // samples to look at.
            EXPECT_FALSE(error.empty()) << c.name;
            continue;
        }
        // Zero in the case means that the file's own layout is kept; another value is what the
        // conversion must deliver. The sample rate below is never converted.
        EXPECT_EQ(wav.channels, c.channels ? c.channels : c.parts.channels) << c.name;
        EXPECT_EQ(wav.bitsPerSample, c.bits ? c.bits : c.parts.bits) << c.name;
        EXPECT_EQ(wav.sampleRate, static_cast<int>(c.parts.rate)) << c.name;
        EXPECT_EQ(wav.samples.size(), c.bytes) << c.name;
        EXPECT_NEAR(wav.Seconds(), c.seconds, 1e-9) << c.name;
    }
    WavData wav;
    std::string error;
    // A file that does not exist is refused through the return value, like a damaged one, and not
    // by an exception.
    EXPECT_FALSE(ReadWav(dir / "nothing-here.wav", wav, error));
    fs::remove_all(dir);
}

// A clip's length is read from its headers when the file is of the plain form, without
// decoding it: the same number, to the last bit, as the decoded samples give, and for
// any other form nothing, so that the samples decide.
TEST(WavFile, PlainHeadersGiveTheLengthTheSamplesHave) {
    auto with = [](auto change) {
        WavParts s;
        change(s);
        return s;
    };
    struct Case {
        std::string name;
        WavParts parts;
        bool plain;
    };
    // "Plain" is narrower than what ReadWav accepts. The ragged, floating point, 24-bit and
    // six-channel files are readable, but their length is not taken from the header, because there
    // the decoded samples can differ from what it suggests.
    const std::vector<Case> cases = {
        {"16-bit mono", {}, true},
        {"8-bit mono", with([](WavParts& s) { s.bits = 8; }), true},
        {"16-bit stereo 44.1 kHz", with([](WavParts& s) { s.channels = 2; s.rate = 44100; }), true},
        {"8-bit stereo, odd frames", with([](WavParts& s) { s.channels = 2; s.bits = 8; s.dataBytes = s.writtenBytes = 398; }), true},
        {"a padded chunk before the data", with([](WavParts& s) { s.listBeforeData = true; }), true},
        {"a ragged last frame", with([](WavParts& s) { s.dataBytes = s.writtenBytes = 401; }), false},
        {"one byte short of a frame", with([](WavParts& s) { s.dataBytes = s.writtenBytes = 1; }), false},
        {"floating point", with([](WavParts& s) { s.format = 3; s.bits = 32; }), false},
        {"24-bit", with([](WavParts& s) { s.bits = 24; s.dataBytes = s.writtenBytes = 402; }), false},
        {"six channels", with([](WavParts& s) { s.channels = 6; s.dataBytes = s.writtenBytes = 600; }), false},
        {"compressed", with([](WavParts& s) { s.format = 2; }), false},
        {"cut short", with([](WavParts& s) { s.writtenBytes = 100; }), false},
        {"a data chunk claiming 4 GiB", with([](WavParts& s) { s.dataBytes = 0xFFFFFFF0u; }), false},
        {"data before format", with([](WavParts& s) { s.dataFirst = true; }), false},
        {"not a WAV", with([](WavParts& s) { s.magic = "OggS"; }), false},
    };
    fs::path dir = test::MakeTempDir("wav");
    std::vector<std::pair<std::string, fs::path>> files;
    for (const Case& c : cases) {
        // Each file gets a name of its own, unlike in the test above, because all of them are read
        // again in the last loop.
        fs::path file = dir / (std::to_string(files.size()) + ".wav");
        std::ofstream(file, std::ios::binary) << WavBytes(c.parts);
        files.emplace_back(c.name, file);
        EXPECT_EQ(PlainWavSeconds(file).has_value(), c.plain) << c.name;
    }
    // The RIFF size must be the file's.
    std::string longer = WavBytes({});
    // Overwrites bytes 4 to 7, the RIFF size, with the size of the whole file. The right value is
    // 8 less, since the size leaves out the first 8 bytes: 444 instead of 436.
    longer.replace(4, 4, Le(static_cast<uint32_t>(longer.size()), 4));
    std::ofstream(dir / "riff.wav", std::ios::binary) << longer;
    EXPECT_FALSE(PlainWavSeconds(dir / "riff.wav")) << "a RIFF size past the file";
    EXPECT_FALSE(PlainWavSeconds(dir / "nothing-here.wav"));
    EXPECT_FALSE(PlainWavSeconds(dir)) << "a folder";
    // The shipped clips join the made ones, so the exact comparison below also covers real lengths
    // and not only round test sizes.
    for (const auto& entry : fs::directory_iterator(kSounds)) {
        files.emplace_back(entry.path().filename().string(), entry.path());
        EXPECT_TRUE(PlainWavSeconds(entry.path())) << entry.path() << ": the shipped clips are plain";
    }
    for (const auto& [name, file] : files) {
        std::optional<double> plain = PlainWavSeconds(file);
        // Other forms promise no length, so there is nothing to compare.
        if (!plain) continue;
        WavData wav;
        std::string error;
        ASSERT_TRUE(ReadWav(file, wav, error)) << name << ": " << error;
        // Compared without a tolerance on purpose: a caller may get either number for the same
        // clip, and the two must not differ even in the last bit.
        EXPECT_EQ(*plain, wav.Seconds()) << name;
    }
    fs::remove_all(dir);
}

TEST(WavFile, SamplesReachTheDeviceInTheMachinesByteOrder) {
    // 16-bit samples are stored little-endian; the device takes them in native order.
    fs::path dir = test::MakeTempDir("wav");
    WavParts parts;
    parts.dataBytes = parts.writtenBytes = 4;
    std::string bytes = WavBytes(parts);
    // The data chunk comes last, so the final 4 bytes of the file are its two samples. They are
    // stored as 34 12 DC FE.
    bytes.replace(bytes.size() - 4, 4, Le(0x1234, 2) + Le(0xFEDC, 2));
    std::ofstream(dir / "order.wav", std::ios::binary) << bytes;
    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWav(dir / "order.wav", wav, error)) << error;
    ASSERT_EQ(wav.samples.size(), 4u);
    int16_t samples[2];
    // Copied instead of read through a cast pointer, as the byte buffer need not be aligned for
    // 16-bit values.
    std::memcpy(samples, wav.samples.data(), 4);
    EXPECT_EQ(samples[0], 0x1234);
    // The cast is needed: as an int, 0xFEDC is 65244, while the sample read back is -292.
    EXPECT_EQ(samples[1], static_cast<int16_t>(0xFEDC));
    fs::remove_all(dir);
}

TEST(WavFile, ADamagedClipIsAContentErrorNamingIt) {
    fs::path dir = test::MakeTempDir("sounds");
    WavParts cut;
    // The header still claims 400 bytes, so this is a clip that exists but is damaged.
    cut.writtenBytes = 100;
    std::ofstream(dir / "broken.wav", std::ios::binary) << WavBytes(cut);
    std::ofstream(dir / "good.wav", std::ios::binary) << WavBytes({});
    Log log;
    log.SetEcho(false);
    AudioSystem audio(log, dir.string());
    // The name in a clip has neither folder nor extension; both are added when the file is looked
    // up.
    EXPECT_NEAR(audio.ClipLength(AudioClip{"good"}), 200 / 22050.0, 1e-9);
    EXPECT_EQ(audio.ClipLength(AudioClip{"absent"}), 0) << "a missing clip is silence";
    EXPECT_TRUE(log.Contains("absent"));
    try {
        audio.ClipLength(AudioClip{"broken"});
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "a damaged clip was taken";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "broken.wav").string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}

// The clip names the level's sound manager holds: every string field but its sources.
struct LevelClips {
    std::set<std::string> effects, music;
};

// Reads the names from the scene file itself, so a clip renamed in the level but not on disk is
// found. Fields with a single string are taken as effects and fields with a list as music; fields
// of other types are passed over.
LevelClips ClipsOfTheLevel() {
    std::ifstream in(fs::path(ZEPH_SOURCE_CONTENT_DIR) / "scenes" / "Level1.json");
    Json scene = Json::parse(in);
    LevelClips clips;
    for (const Json& object : scene.at("objects"))
        for (const Json& component : object.value("components", Json::array()))
            if (component.value("type", "") == "SoundManager")
                for (auto& [field, value] : component.items()) {
                    // Both kinds would otherwise be taken for clip names: "type" holds the
                    // component's own type, and the fields ending in "Source" refer to audio
                    // sources.
                    if (field == "type" || field.ends_with("Source")) continue;
                    if (value.is_string()) clips.effects.insert(value.get<std::string>());
                    if (value.is_array())
                        for (const Json& name : value) clips.music.insert(name.get<std::string>());
                }
    return clips;
}

// Only for 16-bit mono, where a frame is 2 bytes. The frame must be below half the size of the
// sample buffer, since nothing is checked here.
int16_t SampleAt(const WavData& wav, size_t frame) {
    int16_t sample;
    std::memcpy(&sample, wav.samples.data() + 2 * frame, 2);  // the machine's order
    return sample;
}

TEST(ShippedSounds, EveryClipTheLevelNamesIsThere) {
    LevelClips clips = ClipsOfTheLevel();
    const std::set<std::string> expected = {"button", "reward", "notice", "leaders", "win",
                                            "fail",   "manDie", "pickup", "flame"};
    // Equality fails in both directions, so a clip added to the level has to be added here as well
    // as one removed.
    EXPECT_EQ(clips.effects, expected);
    EXPECT_EQ(clips.music, (std::set<std::string>{"ambient1", "ambient2"}));

    std::set<std::string> all = clips.effects;
    all.insert(clips.music.begin(), clips.music.end());
    for (const std::string& name : all) {
        WavData wav;
        std::string error;
        ASSERT_TRUE(ReadWav(kSounds / (name + ".wav"), wav, error)) << name << ": " << error;
        // The peak and loop checks below rely on these three values, because SampleAt assumes
        // 16-bit mono.
        EXPECT_EQ(wav.channels, 1) << name;
        EXPECT_EQ(wav.bitsPerSample, 16) << name;
        EXPECT_EQ(wav.sampleRate, 22050) << name;
        bool music = clips.music.count(name) > 0;
        if (music) {
            EXPECT_GE(wav.Seconds(), 20) << name;
            EXPECT_LE(wav.Seconds(), 30) << name;
            // It loops: the last sample runs on into the first without a click.
            size_t frames = wav.samples.size() / 2;
            // The allowed step is 1638, a twentieth of the sample range on one side of zero.
            EXPECT_LT(std::abs(SampleAt(wav, frames - 1) - SampleAt(wav, 0)), 32768 / 20) << name;
        } else {
            EXPECT_GT(wav.Seconds(), 0.05) << name;
            EXPECT_LT(wav.Seconds(), 3) << name;
        }
        // Not silent, and with room to spare below full scale.
        int peak = 0;
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        for (size_t i = 0; i < wav.samples.size() / 2; ++i) peak = std::max(peak, std::abs(int{SampleAt(wav, i)}));
        // The loudest sample must pass 8191, a quarter of full scale, while the next check refuses
        // a clip that touches full scale, as clipped sound does.
        EXPECT_GT(peak, 32767 / 4) << name;
        EXPECT_LT(peak, 32767) << name;
    }

    uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(kSounds)) total += entry.file_size();
    EXPECT_LT(total, 3u * 1024 * 1024) << "the sounds are a phone download";
}

TEST(ShippedSounds, LengthsAgreeWithTheGamesClock) {
    // The game times its sources from the file header; the device plays the samples.
    Log log;
    log.SetEcho(false);
    AudioSystem audio(log, kSounds.string());
    for (std::string name : {"flame", "win", "ambient1"}) {
        WavData wav;
        std::string error;
        ASSERT_TRUE(ReadWav(kSounds / (name + ".wav"), wav, error));
        EXPECT_NEAR(audio.ClipLength(AudioClip{name}), wav.Seconds(), 1e-6) << name;
    }
}

// Opens a device backend for each test. The log is declared before the backend, so it is destroyed
// after it and the backend never outlives the log it was given.
class OpenAlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the variable could not be set, the tests would play on real speakers, so they stop
        // here.
        ASSERT_TRUE(kSilentDevice);
        log.SetEcho(false);
        backend = OpenOpenAlBackend(log);
        // Skipping during set-up also keeps the test body from running, so the tests may use the
        // backend without checking it for null.
        if (!backend) GTEST_SKIP() << "this OpenAL has no silent device";
    }
    std::string Clip(const std::string& name) const { return (kSounds / (name + ".wav")).string(); }
    // Counts the log lines that hold the text, which is how the tests tell "said once" from "said
    // at all".
    int CountLog(const std::string& text) const {
        int n = 0;
        for (const std::string& line : log.Recent()) n += line.find(text) != std::string::npos;
        return n;
    }
    Log log;
    std::unique_ptr<AudioBackend> backend;
};

TEST_F(OpenAlTest, PlaysEachClipAsItsOwnVoice) {
    EXPECT_TRUE(log.Contains("sound device:"));
    struct Case {
        std::string clip;
        float pitch, volume;
        bool loop;
    };
    const std::vector<Case> cases = {
        {"button", 1, 1, false},    {"flame", 0.95f, 0.7f, false}, {"ambient1", 1, 0.5f, true},
        {"win", 1.05f, 1, false},   {"pickup", 0, 1, false},       // a pitch of 0 is kept above 0
        {"notice", 9, 2, false},                                   // out of range: clamped, not refused
    };
    std::set<int> voices;
    for (const Case& c : cases) {
        int voice = backend->Play(Clip(c.clip), c.pitch, c.volume, c.loop);
        EXPECT_GT(voice, 0) << c.clip;
        voices.insert(voice);
    }
    // Equal ids would collapse in the set and make it smaller than the number of cases.
    EXPECT_EQ(voices.size(), cases.size()) << "every play gets a voice of its own";
    for (int v : voices) backend->Stop(v);
    // The same id a second time, then 0, which is what a failed play returns, then an id never
    // handed out. Callers may stop any of these without keeping track of which voices have already
    // ended.
    backend->Stop(*voices.begin());  // twice
    backend->Stop(0);
    backend->Stop(123456);
    EXPECT_EQ(CountLog("cannot play"), 0);
}

TEST_F(OpenAlTest, MoreSoundsThanVoicesStillPlay) {
    int music = backend->Play(Clip("ambient2"), 1, 0.5f, true);
    ASSERT_GT(music, 0);
    std::set<int> voices{music};
    // Forty short effects on top of the looping music are meant to exceed the voices a device has
    // at once. Each must still get a positive id, which makes 41 different ids with the music.
    for (int i = 0; i < 40; ++i) {
        int v = backend->Play(Clip(i % 2 ? "win" : "fail"), 1, 1, false);
        EXPECT_GT(v, 0) << "play " << i;
        voices.insert(v);
    }
    EXPECT_EQ(voices.size(), 41u) << "voice ids are never reused while running";
}

TEST_F(OpenAlTest, AMissingClipIsSilentAndSaidOnce) {
    fs::path dir = test::MakeTempDir("clips");
    std::ofstream(dir / "broken.wav") << "not a sound";
    // Each of the six plays returns 0, but each file is logged only the first time. A game asking
    // for a missing effect again and again would otherwise fill the log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(backend->Play((dir / "absent.wav").string(), 1, 1, false), 0);
        EXPECT_EQ(backend->Play((dir / "broken.wav").string(), 1, 1, false), 0);
    }
    EXPECT_EQ(CountLog("absent.wav"), 1);
    EXPECT_EQ(CountLog("broken.wav"), 1);
    EXPECT_GT(backend->Play(Clip("button"), 1, 1, false), 0) << "the device still plays";
    fs::remove_all(dir);
}

TEST_F(OpenAlTest, PausesAndResumesAndTakesTheListenerVolume) {
    int music = backend->Play(Clip("ambient1"), 1, 0.5f, true);
    ASSERT_GT(music, 0);
    // Pausing twice and later resuming twice must act like once; the calls are not counted against
    // each other.
    backend->SetPaused(true);
    backend->SetPaused(true);
    // Asked for while in the background: it gets a voice and waits.
    int effect = backend->Play(Clip("pickup"), 1, 1, false);
    EXPECT_GT(effect, 0);
    // Stopped while still paused, so it has a voice but has not been heard yet.
    backend->Stop(effect);
    backend->SetPaused(false);
    backend->SetPaused(false);
    // The last value is out of range and must not cause a device error, which the final check
    // would find in the log.
    for (float v : {0.0f, 0.5f, 1.0f, -1.0f}) backend->SetListenerVolume(v);
    backend->Stop(music);

    // Through the game's audio system, as the window wires it.
    AudioSystem audio(log, kSounds.string());
    // Hands over a plain pointer; the fixture keeps ownership. The audio system is local to this
    // test and is gone before the fixture destroys the backend.
    audio.SetBackend(backend.get());
    audio.SetListenerVolume(0);
    audio.SetListenerVolume(1);
    EXPECT_FALSE(log.Contains("OpenAL error"));
}

TEST_F(OpenAlTest, TwoBackendsInOneRunKeepToTheirOwnDevice) {
    Log otherLog;
    otherLog.SetEcho(false);
    auto other = OpenOpenAlBackend(otherLog);
    ASSERT_TRUE(other);
    int a = backend->Play(Clip("flame"), 1, 1, true);
    int b = other->Play(Clip("flame"), 1, 1, true);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    // Destroyed while its voice is still looping. In OpenAL the current context belongs to the
    // whole process, so closing one device must not leave the other without a context for its next
    // call.
    other.reset();
    EXPECT_GT(backend->Play(Clip("button"), 1, 1, false), 0) << "the first one still plays";
    backend->Stop(a);
}

TEST(OpenAlNoDevice, RunsSilentAndSaysSo) {
    // A fresh process, so that OpenAL Soft reads its drivers anew: none that exists.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the changed variable does not reach the other tests.
    // Its exit code is the only thing checked: 0 needs both a null backend and the log line, and
    // either one missing gives 1.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            Log log;
            log.SetEcho(false);
            auto backend = OpenOpenAlBackend(log);
            bool said = log.Contains("no sound device: running silent");
            std::exit(!backend && said ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zeph
