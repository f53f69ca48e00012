#include "backend/memory_rank_index.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <stdexcept>

namespace zeph::backend {

std::string BoardName(const std::string& titleId, const std::string& statistic) {
    // Titles and statistic names never hold '/', so the pair reads back unambiguously.
    return titleId + "/" + statistic;
}

namespace {

constexpr std::uint32_t kNil = 0;  // node 0 is never used: index 0 means "none"

// Value, seq and player form the sort key and must not change while the node is linked, or
// searches by key go astray. size counts the node and everything below it; prio is at least that
// of either child.
struct Node {
    std::int64_t seq;
    PlayerId player;
    std::int32_t value;
    std::uint32_t left, right, size, prio;
};

// Leaderboard order: higher value, then earlier seq (the player identifier only makes
// the order total; seqs are unique already).
bool Before(std::int32_t v1, std::int64_t s1, PlayerId p1, const Node& n) {
    // 900 reached at seq 12 stands before 900 at seq 15, and both stand before 850.
    if (v1 != n.value) return v1 > n.value;
    if (s1 != n.seq) return s1 < n.seq;
    return p1 < n.player;
}

// The player table's mask keeps only the low bits, so the high ones are folded into them;
// otherwise identifiers that share low bits would crowd into one run of slots.
std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

}  // namespace

// Nodes in fixed chunks: growth never copies a million nodes, and the chunk table is
// small enough to stay in cache (a std::deque's 512-byte blocks cost a cache miss more
// per node visited, which made the index twice as slow). The last chunk grows by doubling
// up to its full size, so a board of a few players takes a few hundred bytes, not a
// whole chunk.
class NodeStore {
public:
    static constexpr int kShift = 14;
    static constexpr std::uint32_t kChunk = 1u << kShift;
    Node& operator[](std::uint32_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    std::size_t size() const { return size_; }
    void push_back(const Node& n) {
        std::size_t inLast = size_ & (kChunk - 1);
        if (inLast == 0) {
            chunks_.push_back(std::make_unique<Node[]>(kFirst));
            lastCap_ = kFirst;
        } else if (inLast == lastCap_) {
            std::size_t cap = lastCap_ * 2;
            auto grown = std::make_unique<Node[]>(cap);
            std::copy(chunks_.back().get(), chunks_.back().get() + lastCap_, grown.get());
            chunks_.back() = std::move(grown);
            lastCap_ = cap;
        }
        (*this)[static_cast<std::uint32_t>(size_)] = n;
        ++size_;
    }
    std::size_t bytes() const {
        return chunks_.empty() ? 0 : ((chunks_.size() - 1) * kChunk + lastCap_) * sizeof(Node);
    }

private:
    static constexpr std::size_t kFirst = 16;
    std::vector<std::unique_ptr<Node[]>> chunks_;
    std::size_t size_ = 0;
    std::size_t lastCap_ = 0;
};

// Priorities no client can foresee: each board's generator starts from the system's
// random source, so no choice of scores can line the treap up into a chain.
std::uint64_t RandomSeed() {
    std::random_device rd;
    std::uint64_t s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    return s ? s : 0x9E3779B97F4A7C15ull;
}

struct MemoryRankIndex::Board {
    NodeStore nodes;
    std::uint32_t root = kNil;
    std::uint64_t rng = RandomSeed();
    std::vector<std::uint32_t> path;  // the nodes a split or merge went through, to fix their sizes

    struct Slot {
        PlayerId player;  // 0: empty (player identifiers are never 0)
        std::uint32_t node;
    };
    std::vector<Slot> slots;
    std::size_t players = 0;

    Board() { nodes.push_back(Node{}); }

    Node& N(std::uint32_t i) { return nodes[i]; }
    std::uint32_t Sz(std::uint32_t i) { return i == kNil ? 0 : nodes[i].size; }
    void Fix(std::uint32_t i) { nodes[i].size = 1 + Sz(nodes[i].left) + Sz(nodes[i].right); }
    void FixPath() {
        for (auto it = path.rbegin(); it != path.rend(); ++it) Fix(*it);
        path.clear();
    }

    std::uint32_t NextPrio() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<std::uint32_t>(rng >> 32);
    }

    // Every operation below walks in a loop: the tree's depth is O(log n) only with high
    // probability, and no depth may cost stack.

    // Splits t into the nodes before node k (into *a) and the rest (into *b).
    void Split(std::uint32_t t, const Node& k, std::uint32_t* a, std::uint32_t* b) {
        while (t != kNil) {
            path.push_back(t);
            if (Before(N(t).value, N(t).seq, N(t).player, k)) {
                *a = t;
                a = &N(t).right;
                t = N(t).right;
            } else {
                *b = t;
                b = &N(t).left;
                t = N(t).left;
            }
        }
        *a = *b = kNil;
        FixPath();
    }

    // Joins a and b, every node of a before every node of b.
    std::uint32_t Merge(std::uint32_t a, std::uint32_t b) {
        std::uint32_t out = kNil;
        std::uint32_t* link = &out;
        while (a != kNil && b != kNil) {
            if (N(a).prio > N(b).prio) {
                *link = a;
                path.push_back(a);
                link = &N(a).right;
                a = N(a).right;
            } else {
                *link = b;
                path.push_back(b);
                link = &N(b).left;
                b = N(b).left;
            }
        }
        *link = a != kNil ? a : b;
        FixPath();
        return out;
    }

    void Insert(std::uint32_t n) {
        // Down to where n's priority puts it, counting n into every subtree passed.
        std::uint32_t* link = &root;
        const Node& k = N(n);
        while (*link != kNil && N(*link).prio > k.prio) {
            N(*link).size += 1;
            link = Before(k.value, k.seq, k.player, N(*link)) ? &N(*link).left : &N(*link).right;
        }
        std::uint32_t below = *link;
        Split(below, N(n), &N(n).left, &N(n).right);
        Fix(n);
        *link = n;
    }

    // Unlinks node n (found by its key) from the tree.
    void Erase(std::uint32_t n) {
        const Node& k = N(n);
        std::uint32_t* link = &root;
        while (*link != n) {
            if (*link == kNil) throw std::logic_error("rank index: a player's node is not in its tree");
            N(*link).size -= 1;
            link = Before(k.value, k.seq, k.player, N(*link)) ? &N(*link).left : &N(*link).right;
        }
        *link = Merge(N(n).left, N(n).right);
    }

    std::int64_t PositionOf(std::uint32_t n) {
        const Node& k = N(n);
        std::int64_t pos = 0;
        std::uint32_t t = root;
        while (t != kNil) {
            if (t == n) return pos + Sz(N(t).left);
            if (Before(k.value, k.seq, k.player, N(t))) {
                t = N(t).left;
            } else {
                // Going right passes t and its whole left side: with 3 nodes on the left, pos
                // grows by 4.
                pos += Sz(N(t).left) + 1;
                t = N(t).right;
            }
        }
        throw std::logic_error("rank index: a player's node is not in its tree");
    }

    std::uint32_t* FindSlot(PlayerId p) {
        if (slots.empty()) return nullptr;
        std::size_t mask = slots.size() - 1;
        // The probe ends because AddSlot keeps at least a quarter of the slots empty; the mask
        // needs a power-of-two size.
        for (std::size_t i = Mix(static_cast<std::uint64_t>(p)) & mask;; i = (i + 1) & mask) {
            if (slots[i].player == p) return &slots[i].node;
            if (slots[i].player == 0) return nullptr;
        }
    }

    void AddSlot(PlayerId p, std::uint32_t node) {
        // Grows before the table would be over three quarters full: 16 slots take 12 players, and
        // the 13th doubles them to 32. Adding the old entries again can't trigger another growth.
        if ((players + 1) * 4 > slots.size() * 3) {
            std::vector<Slot> old(slots.size() < 16 ? 16 : slots.size() * 2, Slot{0, 0});
            old.swap(slots);
            players = 0;
            for (const Slot& s : old)
                if (s.player != 0) AddSlot(s.player, s.node);
        }
        std::size_t mask = slots.size() - 1;
        std::size_t i = Mix(static_cast<std::uint64_t>(p)) & mask;
        while (slots[i].player != 0) i = (i + 1) & mask;
        slots[i] = Slot{p, node};
        ++players;
    }
};

MemoryRankIndex::MemoryRankIndex() = default;
MemoryRankIndex::~MemoryRankIndex() = default;

MemoryRankIndex::Board* MemoryRankIndex::Get(const std::string& board) {
    auto it = boards_.find(board);
    return it == boards_.end() ? nullptr : it->second.get();
}

void MemoryRankIndex::Apply(const std::string& board, const std::vector<StoredStatistic>& stats) {
    std::unique_lock lock(mu_);
    auto& slot = boards_[board];
    if (!slot) slot = std::make_unique<Board>();
    Board& b = *slot;
    for (const auto& s : stats) {
        if (s.playerId == 0) continue;
        if (std::uint32_t* at = b.FindSlot(s.playerId)) {
            Node& n = b.N(*at);
            if (n.seq > s.reachedSeq) continue;  // older than what we hold
            if (n.seq == s.reachedSeq && n.value == s.value) continue;
            // The node is reused: unlinked, rekeyed, linked in at its new place.
            b.Erase(*at);
            n.value = s.value;
            n.seq = s.reachedSeq;
            n.left = n.right = kNil;
            n.size = 1;
            b.Insert(*at);
            continue;
        }
        if (b.nodes.size() >= UINT32_MAX) throw std::length_error("rank index: too many players on one board");
        auto idx = static_cast<std::uint32_t>(b.nodes.size());
        b.nodes.push_back(Node{s.reachedSeq, s.playerId, s.value, kNil, kNil, 1, b.NextPrio()});
        b.AddSlot(s.playerId, idx);
        b.Insert(idx);
    }
}

std::optional<RankedEntry> MemoryRankIndex::Find(const std::string& board, PlayerId player) {
    std::shared_lock lock(mu_);
    Board* b = Get(board);
    if (!b) return std::nullopt;
    std::uint32_t* at = b->FindSlot(player);
    if (!at) return std::nullopt;
    return RankedEntry{player, b->PositionOf(*at), b->N(*at).value};
}

std::vector<RankedEntry> MemoryRankIndex::Range(const std::string& board, std::int64_t start, int count) {
    std::shared_lock lock(mu_);
    std::vector<RankedEntry> out;
    Board* b = Get(board);
    if (!b || start < 0 || count <= 0 || start >= static_cast<std::int64_t>(b->Sz(b->root))) return out;
    // Walk down to the node at `start`, keeping the nodes whose left side we entered: they
    // come next in order.
    std::vector<std::uint32_t> stack;
    std::uint32_t t = b->root;
    std::int64_t skip = start;
    while (t != kNil) {
        std::int64_t left = b->Sz(b->N(t).left);
        if (skip < left) {
            stack.push_back(t);
            t = b->N(t).left;
        } else if (skip == left) {
            stack.push_back(t);
            break;
        } else {
            // For start 5 and 3 nodes on the left, 4 nodes are passed and the walk goes right with
            // skip 1.
            skip -= left + 1;
            t = b->N(t).right;
        }
    }
    std::int64_t pos = start;
    while (!stack.empty() && static_cast<int>(out.size()) < count) {
        std::uint32_t n = stack.back();
        stack.pop_back();
        out.push_back(RankedEntry{b->N(n).player, pos++, b->N(n).value});
        // The next in order is the leftmost node of the right side; the nodes above it wait on the
        // stack for their turn.
        for (std::uint32_t r = b->N(n).right; r != kNil; r = b->N(r).left) stack.push_back(r);
    }
    return out;
}

std::int64_t MemoryRankIndex::Size(const std::string& board) {
    std::shared_lock lock(mu_);
    Board* b = Get(board);
    return b ? static_cast<std::int64_t>(b->Sz(b->root)) : 0;
}

std::size_t MemoryRankIndex::ApproximateBytes() const {
    std::shared_lock lock(mu_);
    std::size_t total = 0;
    for (const auto& [name, b] : boards_)
        total += b->nodes.bytes() + b->slots.capacity() * sizeof(Board::Slot);
    return total;
}

std::unique_ptr<RankIndex> MakeMemoryRankIndex() { return std::make_unique<MemoryRankIndex>(); }

void BuildRankIndex(Storage& storage, RankIndex& index) { BuildRankIndex(storage, index, storage.StatisticNames()); }

void BuildRankIndex(Storage& storage, RankIndex& index, const std::vector<std::pair<std::string, std::string>>& boards) {
    for (const auto& [title, name] : boards) {
        std::string board = BoardName(title, name);
        std::vector<StoredStatistic> batch;
        batch.reserve(4096);
        storage.ScanStatistic(title, name, [&](const StoredStatistic& s) {
            batch.push_back(s);
            if (batch.size() == 4096) {
                index.Apply(board, batch);
                batch.clear();
            }
        });
        if (!batch.empty()) index.Apply(board, batch);
    }
}

}  // namespace zeph::backend
