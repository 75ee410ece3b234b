#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// The indexer's progress: on a terminal one line redrawn in place (files done/total, bytes
// done/total, the rate so far, the name of the file done last); otherwise nothing until the
// one-line summary. Notes go to stderr either way, with the progress line cleared first so the
// two never mix. Files are hashed on several threads; only the indexing thread draws.
class progress_display {
public:
    progress_display(bool terminal, std::size_t total_files, std::uint64_t total_bytes);
    // Bytes hashed so far over all files.
    void set_bytes(std::uint64_t done);
    void finish_file(const std::string& name);
    void note(const std::string& text);
    // Clears the progress line; call before the summary.
    void finish();

    static std::string human_bytes(std::uint64_t count);
    // Bytes per second as "12.3 MiB/s".
    static std::string human_rate(std::uint64_t bytes, std::chrono::steady_clock::duration spent);

private:
    void draw(bool force);
    void clear();

    bool terminal_;
    std::size_t total_files_;
    std::uint64_t total_bytes_;
    std::size_t files_done_ = 0;
    std::uint64_t bytes_done_ = 0;
    std::string current_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
