// Reads a file line by line for the checking readers, counting lines and
// refusing lines too long to be one of this tool's.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace pellanor::batch {

class LineReader {
public:
    // Longest line accepted, in bytes: far above any line the tool writes
    // for a geometry a run can allocate.
    static constexpr std::size_t max_line = std::size_t{1} << 26;

    explicit LineReader(std::istream& in) : in_(in) {}

    // The next line without its LF; false at the end of the file. A last
    // line without LF is returned with ended() false; a line longer than
    // max_line sets too_long() and ends the reading.
    bool next(std::string& line) {
        line.clear();
        if (too_long_ || !in_) return false;
        ended_ = false;
        std::streambuf* buffer = in_.rdbuf();
        for (;;) {
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in_.setstate(std::ios::eofbit);
                if (line.empty()) return false;
                break;
            }
            if (c == '\n') {
                ended_ = true;
                break;
            }
            if (line.size() >= max_line) {
                too_long_ = true;
                ++number_;
                return false;
            }
            line.push_back(static_cast<char>(c));
        }
        ++number_;
        return true;
    }
    bool ended() const { return ended_; }
    bool too_long() const { return too_long_; }
    std::int64_t number() const { return number_; }  // of the last line read, from 1

private:
    std::istream& in_;
    std::int64_t number_ = 0;
    bool ended_ = false;
    bool too_long_ = false;
};

}  // namespace pellanor::batch
