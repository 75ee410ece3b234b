/*
 * Keeps the counters of an indexing run and shows them as one terminal line. Updates pass through
 * a single drawing function that limits how often it redraws, while notes and the last file force
 * a redraw. Whether a line is on screen is remembered, so clearing writes nothing when there is
 * none.
 */
#include "queryd/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

progress_display::progress_display(bool terminal, std::size_t total_files, std::uint64_t total_bytes)
    : terminal_(terminal), total_files_(total_files), total_bytes_(total_bytes) {}

std::string progress_display::human_bytes(std::uint64_t count) {
    static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(count);
    int unit = 0;
    // Divides until the value is under 1024: 1536 becomes 1.5 KiB and 1023 stays 1023 B. The bound
    // keeps unit within the table, whose last index is 6.
    while (value >= 1024.0 && unit < 6) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(count));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string progress_display::human_rate(std::uint64_t bytes, std::chrono::steady_clock::duration spent) {
    const double seconds = std::chrono::duration<double>(spent).count();
    if (seconds <= 0) return "- B/s";
    const double rate = static_cast<double>(bytes) / seconds;
    // Converting a double beyond the 64-bit range is undefined, so rates from 1.8e19, just under
    // 2^64, are capped.
    return human_bytes(rate >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(rate)) + "/s";
}

void progress_display::set_bytes(std::uint64_t done) {
    bytes_done_ = done;
    draw(false);
}

void progress_display::finish_file(const std::string& name) {
    current_ = name;
    ++files_done_;
    // The last file is drawn even if the previous redraw was under 100 ms ago.
    draw(files_done_ == total_files_);
}

void progress_display::note(const std::string& text) {
    clear();
    std::fprintf(stderr, "queryd: %s\n", text.c_str());
    draw(true);
}

void progress_display::finish() { clear(); }

void progress_display::clear() {
    if (terminal_ && drawn_) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        drawn_ = false;
    }
}

void progress_display::draw(bool force) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    // After a clear drawn_ is false, so the next update draws at once.
    if (!force && drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;

    std::string line = "[" + std::to_string(files_done_) + "/" + std::to_string(total_files_) + " files] " +
                       human_bytes(bytes_done_) + " / " + human_bytes(total_bytes_) + ", " +
                       human_rate(bytes_done_, now - started_);
    std::size_t width = 80;
    struct winsize size;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
    // A line longer than the terminal would wrap and could no longer be redrawn in place.
    if (line.size() + 3 < width && !current_.empty()) {
        std::string name = current_;
        std::size_t room = width - line.size() - 3;
        if (name.size() > room) {
            std::size_t cut = room;
            // Bytes of the form 10xxxxxx continue a character; stepping back to its first byte
            // drops that character whole.
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
                --cut;  // never split a UTF-8 sequence
            name.resize(cut);
        }
        line += "  " + name;
    }
    std::fputs("\r\033[K", stdout);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    drawn_ = true;
}
