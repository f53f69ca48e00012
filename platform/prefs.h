// The device's preference store: integers by key ("sound", "music", "locale").
// Every write is followed at once by Save() at the call site, as the game's rule says.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace zeph {

class Log;

class Prefs {
public:
    // `file` is where Save() writes and Load() reads; `log` receives read failures.
    Prefs(std::filesystem::path file, Log* log);

    // Reads the file. A missing file is an empty store; a file that cannot be read or
    // parsed is reported in the log and treated as empty (it is not deleted, so the
    // next Save() replaces it whole).
    void Load();
    bool HasKey(const std::string& key) const;
    int GetInt(const std::string& key, int defaultValue = 0) const;
    void SetInt(const std::string& key, int value);
    void DeleteAll();
    // Writes atomically: a temporary file beside the target, flushed, then renamed over
    // it, so a crash mid-save leaves either the old or the new file, never a broken one.
    // Returns false (and logs) when the write failed. A save that would write the very
    // bytes the file already holds, as this store last read or wrote it, is skipped:
    // the same file, with no flush to wait for.
    bool Save();

    const std::filesystem::path& File() const { return file_; }

private:
    // The file as this store last saw it on disk: its text and what identifies that
    // version of it (device, inode, size, modification time; not the change time, which
    // the rename into place moves). Empty when not known.
    struct OnDisk {
        std::string text;
        unsigned long long dev = 0, ino = 0;
        long long size = -1, mtimeNs = 0;
        bool known = false;
    };
    static bool Identify(int fd, const std::filesystem::path& file, OnDisk& out);
    void RemoveStaleTemporaries();
    std::filesystem::path file_;
    Log* log_;
    std::map<std::string, int> values_;
    OnDisk onDisk_;
};

}  // namespace zeph
