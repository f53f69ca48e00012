/*
 * Plays the part of a review store: it answers requests and launches after a set delay, with
 * success or an error chosen by the settings, and keeps a record of each answer. Loading merges
 * the defaults, the checked settings file and the override, and the service takes the result.
 * Managers hold no state of their own and forward to the service that made them. A successful
 * request hands out a token, which the launch then has to present.
 */
#include "engine/review/review_standin.h"

#include <cctype>

#include "engine/content/content_store.h"
#include "engine/core/read_file.h"
#include "platform/world.h"

namespace zeph {

// The switch has no default, so a compiler can warn when a new code is not named here; the last
// return serves values outside the enum.
const char* ReviewErrorName(ReviewErrorCode code) {
    switch (code) {
        case ReviewErrorCode::NoError: return "ok";
        case ReviewErrorCode::ApiNotAvailable: return "apiNotAvailable";
        case ReviewErrorCode::PlayStoreNotFound: return "playStoreNotFound";
        case ReviewErrorCode::InvalidRequest: return "invalidRequest";
        case ReviewErrorCode::InternalError: return "internalError";
    }
    return "error";
}

// The comparison is exact, so "Fail" is not an outcome.
bool IsReviewOutcome(const std::string& outcome) {
    return outcome == "succeed" || outcome == "fail" || outcome == "failLaunch";
}

namespace {

constexpr const char* kFile = "services/review.json";

// A host name and nothing else: the address is built around it, so a slash, a query or
// a scheme in the setting would send the player somewhere the game never meant.
bool IsHostName(const std::string& host) {
    // 253 characters is the longest a DNS name can be in text form. The empty case must be turned
    // away here, since front() below needs a character.
    if (host.empty() || host.size() > 253) return false;
    // The cast matters: isalnum is undefined for a negative char, which a UTF-8 byte can be. The
    // colon lets a port follow the name, as in "localhost:8080".
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
    return host.front() != '.' && host.front() != '-';
}

class StandInService;

class StandInManager : public ReviewManager {
public:
    explicit StandInManager(StandInService& service) : service_(service) {}
    void RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) override;
    void LaunchReviewFlow(const ReviewInfo& info, std::function<void(ReviewErrorCode)> done) override;

private:
    // A reference, not ownership: the service must outlive each manager it made.
    StandInService& service_;
};

class StandInService : public ReviewService {
public:
    StandInService(World& world, ReviewStandInSettings settings) : world_(world), settings_(std::move(settings)) {}
    std::unique_ptr<ReviewManager> CreateReviewManager() override {
        return std::make_unique<StandInManager>(*this);
    }
    const std::string& storeHost() const override { return settings_.storeHost; }
    const std::vector<Record>& records() const override { return records_; }

    // The outcome is looked at when the delay ends, not when the call is made. Only "fail" fails
    // here; "failLaunch" still gets its token, so that the flow reaches the launch. The posted
    // function uses `this`, so the service has to exist until it has run.
    void Request(std::function<void(ReviewErrorCode, ReviewInfo)> done) {
        world_.PostAfter(settings_.requestSeconds, [this, done = std::move(done)] {
            const bool fail = settings_.outcome == "fail";
            const ReviewErrorCode code = fail ? settings_.failCode : ReviewErrorCode::NoError;
            ReviewInfo info;
            // Counts up before use, so the first token is "review-1"; a failed request leaves the
            // token empty and uses no number.
            if (!fail) info.token = "review-" + std::to_string(++tokens_);
            // Noted before the caller is told, so a callback that looks at records() finds its own
            // answer there.
            Note("request", code);
            done(code, info);
        });
    }
    void Launch(const ReviewInfo& info, std::function<void(ReviewErrorCode)> done) {
        // A launch without a token from this store is the caller's mistake, and the store
        // says so rather than pretending the flow ran.
        const bool known = !info.empty() && info.token.rfind("review-", 0) == 0;
        // `info` is the caller's and may be gone when the delay ends, so only the result of the
        // check is captured.
        world_.PostAfter(settings_.launchSeconds, [this, known, done = std::move(done)] {
            // A bad token wins over the configured outcome: with "failLaunch" it still gives
            // InvalidRequest, not failCode.
            ReviewErrorCode code = !known ? ReviewErrorCode::InvalidRequest
                                   : settings_.outcome == "failLaunch" ? settings_.failCode
                                                                       : ReviewErrorCode::NoError;
            Note("launch", code);
            done(code);
        });
    }

private:
    void Note(const char* kind, ReviewErrorCode code) {
        // The time is that of the answer, after the delay, in real seconds since startup.
        records_.push_back({kind, ReviewErrorName(code), world_.time.realtimeSinceStartup});
        world_.log().Info(std::string("review: ") + kind + " answered " + ReviewErrorName(code));
    }
    World& world_;
    ReviewStandInSettings settings_;
    std::vector<Record> records_;
    int tokens_ = 0;
};

void StandInManager::RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) {
    service_.Request(std::move(done));
}

void StandInManager::LaunchReviewFlow(const ReviewInfo& info, std::function<void(ReviewErrorCode)> done) {
    service_.Launch(info, std::move(done));
}

}  // namespace

ReviewStandInSettings LoadReviewStandInSettings(ContentStore& content, const std::string& outcomeOverride) {
    ReviewStandInSettings s;
    // With an empty content root the path is not looked at, and the defaults stand.
    const auto path = content.Root() / kFile;
    // A path the system cannot look at (a link loop, a name too long) is an error in the
    // content, not a missing file.
    std::string why;
    // PathExists gives false both for a missing file and for one it could not examine; only the
    // second fills `why`.
    if (!content.Root().empty() && !PathExists(path, &why) && !why.empty())
        throw ContentError(path.string() + ": cannot be read (" + why + ")");
    if (!content.Root().empty() && PathExists(path)) {
        // The store's reader: size-limited, cached, and its errors name the file.
        const Json& j = content.File(path);
        // Always throws, so the assignments after each check run only for good values.
        auto fail = [&path](const std::string& field, const std::string& what) {
            throw ContentError(path.string() + ": field '" + field + "': " + what);
        };
        // A misspelt setting would otherwise be left out without a word.
        for (auto& [key, value] : j.items()) {
            // Keys starting with "//" serve as comments in the file. "version" is accepted but not
            // read, and failCode has no key, so it keeps its default from the struct.
            bool known = key.starts_with("//");
            for (const char* k : {"version", "storeHost", "outcome", "requestSeconds", "launchSeconds"}) known = known || key == k;
            if (!known) throw ContentError(path.string() + ": unknown setting '" + key + "'");
        }
        if (auto it = j.find("storeHost"); it != j.end()) {
            // The type is tested first, because get<std::string>() on another type would throw the
            // JSON library's own error, without the file and field.
            if (!it->is_string() || !IsHostName(it->get<std::string>()))
                fail("storeHost", "expected a host name such as \"play.google.com\"");
            s.storeHost = it->get<std::string>();
        }
        if (auto it = j.find("outcome"); it != j.end()) {
            if (!it->is_string() || !IsReviewOutcome(it->get<std::string>()))
                fail("outcome", "expected \"succeed\", \"fail\" or \"failLaunch\"");
            s.outcome = it->get<std::string>();
        }
        // Each name is paired with a pointer to its member of `s`, so both delays share one check:
        // 0 and 60 pass, 60.5 throws.
        for (auto [name, field] : {std::pair{"requestSeconds", &s.requestSeconds}, {"launchSeconds", &s.launchSeconds}}) {
            if (auto it = j.find(name); it != j.end()) {
                if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 60)
                    fail(name, "expected seconds from 0 to 60");
                *field = it->get<double>();
            }
        }
    }
    // Applied last, so a bad outcome in the file is still an error when an override is given. The
    // override itself is taken as it is; the caller can test it with IsReviewOutcome.
    if (!outcomeOverride.empty()) s.outcome = outcomeOverride;
    return s;
}

// The service keeps its own settings but only a reference to the world, which must outlive it.
std::unique_ptr<ReviewService> CreateReviewStandIn(World& world, ReviewStandInSettings settings) {
    return std::make_unique<StandInService>(world, std::move(settings));
}

}  // namespace zeph
