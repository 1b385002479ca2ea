#include "plot/line_stamp.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "plot/plot_geometry.h"

namespace pellanor::plot_geometry {

namespace {

// Pixels around the reach that a measured drawing must leave alone.
constexpr int probe_pad = 3;
// A process keeps at most this many stamps (each some hundred bytes).
constexpr std::size_t max_stamps = 4096;

// The value of channel c of the probe filled for value v: the channels
// take different values, so that a drawing that mixed them would show.
std::uint8_t probe_value(int v, int c) { return static_cast<std::uint8_t>((v + 85 * c) & 255); }

}  // namespace

std::optional<MeasuredLine> LineStamp::measure_line(cv::Point d, const cv::Scalar& colour, int thickness) {
    const int r = segment_reach(thickness);
    MeasuredLine measured;
    measured.reach = cv::Rect(std::min(0, d.x) - r, std::min(0, d.y) - r, std::abs(d.x) + 2 * r + 1,
                              std::abs(d.y) + 2 * r + 1);
    const cv::Rect& reach = measured.reach;
    // The probe: the reach and a border around it; a at (ax, ay).
    const int ax = probe_pad - reach.x, ay = probe_pad - reach.y;
    cv::Mat probe(reach.height + 2 * probe_pad, reach.width + 2 * probe_pad, CV_8UC3);
    auto& tables = measured.tables;
    tables.resize(static_cast<std::size_t>(reach.width * reach.height));
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t fill[3] = {probe_value(v, 0), probe_value(v, 1), probe_value(v, 2)};
        probe.setTo(cv::Scalar(fill[0], fill[1], fill[2]));
        cv::line(probe, {ax, ay}, {ax + d.x, ay + d.y}, colour, thickness, cv::LINE_AA, 0);
        for (int y = 0; y < probe.rows; ++y) {
            const std::uint8_t* row = probe.ptr<std::uint8_t>(y);
            for (int x = 0; x < probe.cols; ++x) {
                const int rx = x - probe_pad, ry = y - probe_pad;
                const bool inside = rx >= 0 && rx < reach.width && ry >= 0 && ry < reach.height;
                for (int c = 0; c < 3; ++c) {
                    const std::uint8_t now = row[3 * x + c];
                    if (inside)
                        tables[static_cast<std::size_t>(ry * reach.width + rx)][c][fill[c]] = now;
                    else if (now != fill[c])
                        return std::nullopt;  // the line reaches further than allowed for
                }
            }
        }
    }
    return measured;
}

std::unique_ptr<LineStamp> LineStamp::from_measured(const MeasuredLine& measured, ChannelTables& kept) {
    auto stamp = std::make_unique<LineStamp>();
    stamp->reach_ = measured.reach;
    const cv::Rect& reach = stamp->reach_;
    const int cells = reach.width * reach.height;
    for (int i = 0; i < cells; ++i) {
        const auto& table = measured.tables[static_cast<std::size_t>(i)];
        bool changes = false;
        for (int k = 0; k < 3 * 256 && !changes; ++k) changes = table[k / 256][k % 256] != (k % 256);
        if (!changes) continue;
        Pixel pixel;
        pixel.dx = reach.x + i % reach.width;
        pixel.dy = reach.y + i / reach.width;
        for (int c = 0; c < 3; ++c) pixel.table[c] = kept.insert(table[c]).first->data();
        stamp->pixels_.push_back(pixel);
    }
    return stamp;
}

std::unique_ptr<LineStamp> LineStamp::measure(cv::Point d, const cv::Scalar& colour, int thickness,
                                              ChannelTables& kept) {
    const std::optional<MeasuredLine> measured = measure_line(d, colour, thickness);
    if (!measured) return nullptr;
    return from_measured(*measured, kept);
}

bool LineStamp::fits(const cv::Mat& canvas, cv::Point a) const {
    const std::int64_t x0 = static_cast<std::int64_t>(a.x) + reach_.x;
    const std::int64_t y0 = static_cast<std::int64_t>(a.y) + reach_.y;
    return x0 >= 0 && y0 >= 0 && x0 + reach_.width <= canvas.cols && y0 + reach_.height <= canvas.rows;
}

bool LineStamp::draw_once(cv::Mat& canvas, cv::Point a) const {
    bool changed = false;
    for (const Pixel& p : pixels_) {
        std::uint8_t* px = canvas.ptr<std::uint8_t>(a.y + p.dy) + 3 * (a.x + p.dx);
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t now = p.table[c][px[c]];
            changed |= now != px[c];
            px[c] = now;
        }
    }
    return changed;
}

bool LineStamp::draw_repeatedly(cv::Mat& canvas, cv::Point a, std::int64_t times) const {
    // Each pixel's channels go through their own tables `times` times,
    // stopping early where a value no longer changes.
    bool settled = true;
    for (const Pixel& p : pixels_) {
        std::uint8_t* px = canvas.ptr<std::uint8_t>(a.y + p.dy) + 3 * (a.x + p.dx);
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* table = p.table[c];
            std::uint8_t v = px[c];
            for (std::int64_t i = 0; i < times; ++i) {
                const std::uint8_t next = table[v];
                if (next == v) break;
                v = next;
            }
            px[c] = v;
            settled = settled && table[v] == v;
        }
    }
    return settled;
}

const LineStamp* shared_line_stamp(cv::Point d, const cv::Scalar& colour, int thickness) {
    if (std::abs(std::int64_t{d.x}) > max_stamp_length || std::abs(std::int64_t{d.y}) > max_stamp_length) return nullptr;
    using Key = std::tuple<int, int, int, double, double, double, double>;
    // Never destroyed, so that no thread still drawing at exit finds them gone.
    static std::mutex& mutex = *new std::mutex;
    static ChannelTables& tables = *new ChannelTables;
    static auto& stamps = *new std::map<Key, std::unique_ptr<LineStamp>>;  // null: not stampable
    const Key key{d.x, d.y, thickness, colour[0], colour[1], colour[2], colour[3]};
    {
        const std::lock_guard lock(mutex);
        if (const auto found = stamps.find(key); found != stamps.end()) return found->second.get();
        if (stamps.size() >= max_stamps) return nullptr;
    }
    // Measured outside the lock, so that threads asking for different
    // stamps measure them at once (two asking for the same one may both
    // measure it; the first kept is the one all use).
    const std::optional<MeasuredLine> measured = LineStamp::measure_line(d, colour, thickness);
    const std::lock_guard lock(mutex);
    if (const auto found = stamps.find(key); found != stamps.end()) return found->second.get();
    if (stamps.size() >= max_stamps) return nullptr;
    std::unique_ptr<LineStamp> stamp = measured ? LineStamp::from_measured(*measured, tables) : nullptr;
    return stamps.emplace(key, std::move(stamp)).first->second.get();
}

}  // namespace pellanor::plot_geometry
