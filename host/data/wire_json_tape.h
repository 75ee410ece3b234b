// A JSON text read once into a flat list of tokens, for the readers of the records' wire form on
// both sides (the data library and queryd). It accepts exactly the texts a strict JSON parser
// accepts: RFC 8259 grammar after an optional UTF-8 byte order mark, strings of well-formed UTF-8
// with paired surrogate escapes, numbers that stay finite, any depth of nesting (no recursion),
// and the end of the text at a NUL byte after the value. Lookups follow the usual DOM reading of
// duplicate keys: the last one wins.
//
// Tokens are laid out in document order: a container is followed by its children (an object's
// as key, value, key, value...) and knows where they end, so any value is skipped in one step.
// Reused for many texts, the tape keeps its storage and allocates nothing once warmed up.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace wire_json_tape {

enum class kind : std::uint8_t {
    null,
    boolean,
    unsigned_number,
    signed_number,
    float_number,
    string,
    array,
    object
};

struct token {
    kind type = kind::null;
    bool truth = false;                           // boolean
    bool decoded = false;                         // string: its text is in the tape's decoded storage
    std::uint32_t raw_begin = 0, raw_end = 0;     // the value's bytes in the input
    std::uint32_t text_begin = 0, text_size = 0;  // string: its text, in the input or decoded
    std::uint32_t count = 0;                      // array: elements; object: members
    std::uint32_t end = 0;                        // array, object: index one past its last token
    std::uint64_t number = 0;                     // unsigned_number
};

constexpr std::uint32_t none = 0xFFFFFFFFu;

// Appends code point c as UTF-8.
inline void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above) of the left bytes
// there, or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t left) {
    const unsigned lead = p[0];
    unsigned low = 0x80, high = 0xBF;
    std::size_t length;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (left < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return length;
}

class tape {
public:
    // False when the text is not JSON (the tape is then unusable).
    bool parse(const char* text, std::size_t length) {
        tokens_.clear();
        decoded_.clear();
        open_.clear();
        if (length >= none) return false;
        in_ = text;
        size_ = static_cast<std::uint32_t>(length);
        at_ = 0;
        if (size_ > 0 && byte(0) == 0xEF) {
            if (size_ < 3 || byte(1) != 0xBB || byte(2) != 0xBF) return false;
            at_ = 3;
        }
        tokens_.reserve(size_ / 6 + 8);
        open_.reserve(16);
        return parse_document();
    }

    const token& at(std::uint32_t index) const { return tokens_[index]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(tokens_.size()); }
    // The token after the value at index (its next sibling, or past its parent's end).
    std::uint32_t next(std::uint32_t index) const {
        const token& t = tokens_[index];
        return t.type == kind::array || t.type == kind::object ? t.end : index + 1;
    }
    std::string_view text(const token& t) const {
        return {(t.decoded ? decoded_.data() : in_) + t.text_begin, t.text_size};
    }
    std::string_view raw(const token& t) const { return {in_ + t.raw_begin, t.raw_end - t.raw_begin}; }
    bool is_string(std::uint32_t index, std::string_view value) const {
        return index != none && tokens_[index].type == kind::string && text(tokens_[index]) == value;
    }

    // The value of the last member of the object at index named key, or none.
    std::uint32_t find(std::uint32_t object, std::string_view key) const {
        std::uint32_t found = none;
        for (std::uint32_t k = object + 1; k < tokens_[object].end; k = next(k + 1))
            if (text(tokens_[k]) == key) found = k + 1;
        return found;
    }

    // Storage beyond what ordinary texts need is given back, so a long-lived tape that once read
    // a huge text does not hold on to its memory.
    void trim(std::size_t max_tokens) {
        if (tokens_.capacity() > max_tokens) std::vector<token>().swap(tokens_);
        if (decoded_.capacity() > max_tokens) std::string().swap(decoded_);
        if (open_.capacity() > max_tokens) std::vector<std::uint32_t>().swap(open_);
    }

private:
    unsigned byte(std::uint32_t i) const { return static_cast<unsigned char>(in_[i]); }

    // Printable ASCII other than the quote and the backslash: taken as it is inside a string.
    static bool plain_ascii(unsigned c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    void skip_space() {
        while (at_ < size_) {
            const char c = in_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++at_;
        }
    }

    bool parse_document() {
        // Each pass reads one value; then the containers it closes, and the separator after it.
        for (;;) {
            skip_space();
            if (at_ >= size_) return false;
            const char c = in_[at_];
            if (c == '{' || c == '[') {
                token t;
                t.type = c == '{' ? kind::object : kind::array;
                t.raw_begin = at_++;
                open_.push_back(static_cast<std::uint32_t>(tokens_.size()));
                tokens_.push_back(t);
                skip_space();
                if (at_ < size_ && in_[at_] == (c == '{' ? '}' : ']')) {
                    ++at_;
                    close_top();
                } else {
                    if (c == '{' && !parse_key()) return false;
                    continue;
                }
            } else if (!parse_scalar()) {
                return false;
            }
            // After a value: a separator, or the end of containers.
            for (;;) {
                if (open_.empty()) {
                    // A NUL byte after the value ends the text, as it ends a C string; texts
                    // held in C strings are read the same whatever buffer they sit in.
                    skip_space();
                    return at_ == size_ || in_[at_] == '\0';
                }
                token& parent = tokens_[open_.back()];
                ++parent.count;
                skip_space();
                if (at_ >= size_) return false;
                const char s = in_[at_++];
                if (s == ',') {
                    if (parent.type == kind::object && !parse_key()) return false;
                    break;
                }
                if (s != (parent.type == kind::object ? '}' : ']')) return false;
                close_top();
            }
        }
    }

    // Closes the innermost container; the caller has read its closing bracket.
    void close_top() {
        token& t = tokens_[open_.back()];
        t.end = static_cast<std::uint32_t>(tokens_.size());
        t.raw_end = at_;
        open_.pop_back();
    }

    // A member's key and the colon after it.
    bool parse_key() {
        skip_space();
        if (at_ >= size_ || in_[at_] != '"' || !parse_string()) return false;
        skip_space();
        if (at_ >= size_ || in_[at_] != ':') return false;
        ++at_;
        return true;
    }

    bool parse_scalar() {
        const char c = in_[at_];
        if (c == '"') return parse_string();
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        token t;
        t.raw_begin = at_;
        std::string_view word;
        if (c == 't') {
            word = "true";
            t.type = kind::boolean;
            t.truth = true;
        } else if (c == 'f') {
            word = "false";
            t.type = kind::boolean;
        } else if (c == 'n') {
            word = "null";
        } else {
            return false;
        }
        if (size_ - at_ < word.size() || std::memcmp(in_ + at_, word.data(), word.size()) != 0) return false;
        at_ += static_cast<std::uint32_t>(word.size());
        t.raw_end = at_;
        tokens_.push_back(t);
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool parse_number() {
        token t;
        t.raw_begin = at_;
        const bool negative = in_[at_] == '-';
        if (negative) ++at_;
        if (at_ >= size_ || !digit(in_[at_])) return false;
        if (in_[at_] == '0')
            ++at_;
        else
            while (at_ < size_ && digit(in_[at_])) ++at_;
        bool integral = true;
        if (at_ < size_ && in_[at_] == '.') {
            integral = false;
            ++at_;
            if (at_ >= size_ || !digit(in_[at_])) return false;
            while (at_ < size_ && digit(in_[at_])) ++at_;
        }
        if (at_ < size_ && (in_[at_] == 'e' || in_[at_] == 'E')) {
            integral = false;
            ++at_;
            if (at_ < size_ && (in_[at_] == '+' || in_[at_] == '-')) ++at_;
            if (at_ >= size_ || !digit(in_[at_])) return false;
            while (at_ < size_ && digit(in_[at_])) ++at_;
        }
        t.raw_end = at_;
        const char* digits = in_ + t.raw_begin + (negative ? 1 : 0);
        const std::uint32_t digit_count = t.raw_end - t.raw_begin - (negative ? 1 : 0);
        if (integral) {
            // Integers that do not fit 64 bits are read as floating point, as a DOM reader does.
            std::uint64_t value = 0;
            bool fits = true;
            for (std::uint32_t i = 0; i < digit_count && fits; ++i) {
                const unsigned d = static_cast<unsigned>(digits[i] - '0');
                if (value > (UINT64_MAX - d) / 10)
                    fits = false;
                else
                    value = value * 10 + d;
            }
            if (fits && negative) fits = value <= static_cast<std::uint64_t>(INT64_MAX) + 1;
            if (fits) {
                t.type = negative ? kind::signed_number : kind::unsigned_number;
                t.number = value;
                tokens_.push_back(t);
                return true;
            }
        }
        // A number too large for a double is no value at all.
        const std::string copy(in_ + t.raw_begin, t.raw_end - t.raw_begin);
        if (!std::isfinite(std::strtod(copy.c_str(), nullptr))) return false;
        t.type = kind::float_number;
        tokens_.push_back(t);
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (size_ - at_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[at_++];
            unsigned v;
            if (c >= '0' && c <= '9')
                v = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            out = out << 4 | v;
        }
        return true;
    }

    void put_utf8(std::uint32_t c) { append_utf8(decoded_, c); }

    std::uint32_t utf8_length(std::uint32_t i) const {
        return static_cast<std::uint32_t>(
            utf8_sequence_length(reinterpret_cast<const unsigned char*>(in_) + i, size_ - i));
    }

    // The string at at_ (its opening quote); escapes decoded into decoded_ when it has any.
    bool parse_string() {
        token t;
        t.type = kind::string;
        t.raw_begin = at_++;
        const std::uint32_t start = at_;
        // The plain run up to the first quote or escape needs no copy.
        for (;;) {
            while (at_ < size_ && plain_ascii(byte(at_))) ++at_;
            if (at_ >= size_) return false;
            const unsigned c = byte(at_);
            if (c == '"' || c == '\\') break;
            if (c < 0x20) return false;
            const std::uint32_t n = utf8_length(at_);
            if (!n) return false;
            at_ += n;
        }
        if (in_[at_] == '"') {
            t.text_begin = start;
            t.text_size = at_ - start;
            t.raw_end = ++at_;
            tokens_.push_back(t);
            return true;
        }
        t.decoded = true;
        t.text_begin = static_cast<std::uint32_t>(decoded_.size());
        decoded_.append(in_ + start, at_ - start);
        for (;;) {
            if (at_ >= size_) return false;
            const unsigned c = byte(at_);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at_ >= size_) return false;
                const char e = in_[at_++];
                switch (e) {
                    case '"': decoded_ += '"'; break;
                    case '\\': decoded_ += '\\'; break;
                    case '/': decoded_ += '/'; break;
                    case 'b': decoded_ += '\b'; break;
                    case 'f': decoded_ += '\f'; break;
                    case 'n': decoded_ += '\n'; break;
                    case 'r': decoded_ += '\r'; break;
                    case 't': decoded_ += '\t'; break;
                    case 'u': {
                        std::uint32_t unit;
                        if (!hex4(unit)) return false;
                        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                        if (unit >= 0xD800 && unit <= 0xDBFF) {
                            std::uint32_t low;
                            if (size_ - at_ < 2 || in_[at_] != '\\' || in_[at_ + 1] != 'u') return false;
                            at_ += 2;
                            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        }
                        put_utf8(unit);
                        break;
                    }
                    default: return false;
                }
            } else if (c < 0x80) {
                decoded_ += static_cast<char>(c);
                ++at_;
            } else {
                const std::uint32_t n = utf8_length(at_);
                if (!n) return false;
                decoded_.append(in_ + at_, n);
                at_ += n;
            }
        }
        t.text_size = static_cast<std::uint32_t>(decoded_.size()) - t.text_begin;
        t.raw_end = ++at_;
        tokens_.push_back(t);
        return true;
    }

    const char* in_ = nullptr;
    std::uint32_t size_ = 0, at_ = 0;
    std::vector<token> tokens_;
    std::string decoded_;
    std::vector<std::uint32_t> open_;  // the containers not yet closed, innermost last
};

}  // namespace wire_json_tape
