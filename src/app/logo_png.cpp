// The logo's PNG reader: the chunks, zlib's inflater fed from them, the row filters undone, and
// the area average.
#include "app/logo_png.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace {

// ---- PNG -------------------------------------------------------------------------------------

constexpr std::size_t kChannels = 4;
constexpr int kLargestSide = 16384;  // bounds the memory a header can ask for

std::uint32_t BigEndian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

struct Chunk {
  std::string_view type;
  std::span<const std::uint8_t> data;
};

// Walks the chunks after the signature; stops at IEND or at the first malformed chunk.
class Chunks {
 public:
  explicit Chunks(std::span<const std::uint8_t> png) : png_(png) {}

  bool Signature() const {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return png_.size() >= sizeof(kSignature) &&
           std::memcmp(png_.data(), kSignature, sizeof(kSignature)) == 0;
  }

  bool Next(Chunk& chunk) {
    if (png_.size() - at_ < 12) {
      return false;
    }
    const std::uint32_t length = BigEndian(png_.data() + at_);
    if (length > png_.size() - at_ - 12) {
      return false;
    }
    chunk.type = {reinterpret_cast<const char*>(png_.data() + at_ + 4), 4};
    chunk.data = png_.subspan(at_ + 8, length);
    at_ += 12 + std::size_t{length};
    return true;
  }

 private:
  std::span<const std::uint8_t> png_;
  std::size_t at_ = 8;
};

std::optional<PixelSize> HeaderSize(const Chunk& header) {
  if (header.type != "IHDR" || header.data.size() != 13) {
    return std::nullopt;
  }
  const std::uint8_t* d = header.data.data();
  const std::uint32_t width = BigEndian(d);
  const std::uint32_t height = BigEndian(d + 4);
  // 8 bits per channel, red, green, blue and alpha, deflate, adaptive filters, not interlaced.
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide || d[8] != 8 ||
      d[9] != 6 || d[10] != 0 || d[11] != 0 || d[12] != 0) {
    return std::nullopt;
  }
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

std::uint8_t Paeth(int left, int up, int upLeft) {
  const int p = left + up - upLeft;
  const int toLeft = std::abs(p - left);
  const int toUp = std::abs(p - up);
  const int toUpLeft = std::abs(p - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) {
    return static_cast<std::uint8_t>(left);
  }
  return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// Undoes the row's filter in place; `above` is the previous row, unfiltered, or null.
bool Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
              std::size_t length) {
  const auto up = [&](std::size_t i) { return above != nullptr ? int{above[i]} : 0; };
  const auto left = [&](std::size_t i) { return i >= kChannels ? int{row[i - kChannels]} : 0; };
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = kChannels; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - kChannels]);
      }
      return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + up(i));
      }
      return true;
    case 3:
      for (std::size_t i = 0; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + (left(i) + up(i)) / 2);
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < length; ++i) {
        const int upLeft = i >= kChannels ? up(i - kChannels) : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + Paeth(left(i), up(i), upLeft));
      }
      return true;
    default:
      return false;
  }
}

// ---- Inflate ---------------------------------------------------------------------------------

// zlib's inflater with its state released on every way out.
class Inflater {
 public:
  Inflater() : ready_(inflateInit(&stream_) == Z_OK) {}
  ~Inflater() {
    if (ready_) {
      inflateEnd(&stream_);
    }
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool Ready() const { return ready_; }
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_;
};

// ---- Scaling by area -------------------------------------------------------------------------

// Where one source pixel lands along one axis: the first target pixel it covers and how much
// of it, and what spills into the next one. Weights are in 1/source of a target pixel, so that
// each target pixel's weights add up to the source length exactly.
struct Spread {
  std::uint32_t first = 0;
  std::uint32_t weight = 0;
  std::uint32_t spill = 0;
};

std::vector<Spread> Spreads(std::uint32_t source, std::uint32_t target) {
  std::vector<Spread> spreads(source);
  for (std::uint32_t i = 0; i < source; ++i) {
    // The source pixel spans [i, i + 1) source units: [i * target, (i + 1) * target) in
    // 1/source of a target pixel.
    const std::uint64_t begin = std::uint64_t{i} * target;
    const std::uint64_t end = begin + target;
    Spread& s = spreads[i];
    s.first = static_cast<std::uint32_t>(begin / source);
    const std::uint64_t boundary = (std::uint64_t{s.first} + 1) * source;
    if (end <= boundary) {
      s.weight = target;
    } else {
      s.weight = static_cast<std::uint32_t>(boundary - begin);
      s.spill = static_cast<std::uint32_t>(end - boundary);
    }
  }
  return spreads;
}

class AreaScaler {
 public:
  AreaScaler(PixelSize source, PixelSize target, std::span<std::uint8_t> out)
      : sourceWidth_(static_cast<std::uint32_t>(source.width)),
        targetWidth_(static_cast<std::uint32_t>(target.width)),
        rows_(Spreads(static_cast<std::uint32_t>(source.height),
                      static_cast<std::uint32_t>(target.height))),
        area_(std::uint64_t{sourceWidth_} * static_cast<std::uint32_t>(source.height) * 255),
        across_(std::size_t{targetWidth_} * kChannels),
        down_(2 * across_.size()),
        out_(out) {}

  // One source row of straight RGBA, top row first.
  void AddRow(const std::uint8_t* rgba) {
    // Across first, into the target row's width: colours times alpha and alpha times 255, as
    // B, G, R, A, each times its share of the target pixel; a clear pixel adds nothing. A run
    // of equal pixels is added once to each target pixel it reaches (the logo's rows are a few
    // long runs). The shares of one target pixel add up to the source width, so its sums stay
    // below 2^32.
    std::fill(across_.begin(), across_.end(), 0);
    for (std::size_t x = 0; x < sourceWidth_;) {
      const std::uint8_t* pixel = rgba + x * kChannels;
      // The run's end, looked for two pixels at a time.
      std::uint32_t one = 0;
      std::memcpy(&one, pixel, kChannels);
      const std::uint64_t two = (std::uint64_t{one} << 32) | one;
      std::size_t end = x + 1;
      for (std::uint64_t next = 0; end + 2 <= sourceWidth_; end += 2) {
        std::memcpy(&next, rgba + end * kChannels, sizeof(next));
        if (next != two) {
          break;
        }
      }
      if (end < sourceWidth_ && std::memcmp(rgba + end * kChannels, pixel, kChannels) == 0) {
        ++end;
      }
      const std::uint32_t alpha = pixel[3];
      if (alpha != 0) {
        const std::uint32_t value[kChannels] = {pixel[2] * alpha, pixel[1] * alpha,
                                                pixel[0] * alpha, alpha * 255};
        // The run spans [x * target, end * target) in 1/source of a target pixel.
        const std::uint64_t begin = std::uint64_t{x} * targetWidth_;
        const std::uint64_t stop = std::uint64_t{end} * targetWidth_;
        for (std::uint64_t t = begin / sourceWidth_; t * sourceWidth_ < stop; ++t) {
          const auto share = static_cast<std::uint32_t>(std::min(stop, (t + 1) * sourceWidth_) -
                                                        std::max(begin, t * sourceWidth_));
          std::uint32_t* into = across_.data() + t * kChannels;
          for (std::size_t c = 0; c < kChannels; ++c) {
            into[c] += value[c] * share;
          }
        }
      }
      x = end;
    }
    // Then down: into the target row under way and, for a row across its lower edge, the
    // next one.
    const Spread& s = rows_[y_];
    const std::size_t length = across_.size();
    std::uint64_t* current = down_.data();
    std::uint64_t* next = current + length;
    for (std::size_t i = 0; i < length; ++i) {
      current[i] += std::uint64_t{across_[i]} * s.weight;
    }
    if (s.spill != 0) {
      for (std::size_t i = 0; i < length; ++i) {
        next[i] += std::uint64_t{across_[i]} * s.spill;
      }
    }
    ++y_;
    if (y_ == rows_.size() || rows_[y_].first != s.first) {
      // Every target pixel collected width * height weight units of values times 255.
      std::uint8_t* to = out_.data() + std::size_t{s.first} * length;
      for (std::size_t i = 0; i < length; ++i) {
        to[i] = static_cast<std::uint8_t>((current[i] + area_ / 2) / area_);
      }
      std::copy(next, next + length, current);
      std::fill(next, next + length, 0);
    }
  }

 private:
  std::uint32_t sourceWidth_;
  std::uint32_t targetWidth_;
  std::vector<Spread> rows_;
  std::uint64_t area_;
  std::vector<std::uint32_t> across_;  // the source row under way, at the target's width
  std::vector<std::uint64_t> down_;    // this target row's sums, then the next one's
  std::span<std::uint8_t> out_;
  std::size_t y_ = 0;
};

}  // namespace

std::optional<PixelSize> ReadPngSize(std::span<const std::uint8_t> png) {
  Chunks chunks(png);
  Chunk header;
  if (!chunks.Signature() || !chunks.Next(header)) {
    return std::nullopt;
  }
  return HeaderSize(header);
}

bool DecodePngScaled(std::span<const std::uint8_t> png, PixelSize size,
                     std::span<std::uint8_t> out) {
  Chunks chunks(png);
  Chunk chunk;
  if (!chunks.Signature() || !chunks.Next(chunk)) {
    return false;
  }
  const std::optional<PixelSize> source = HeaderSize(chunk);
  if (!source || size.width <= 0 || size.height <= 0 || size.width > source->width ||
      size.height > source->height ||
      out.size() != static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
                        kChannels) {
    return false;
  }
  Inflater inflater;
  if (!inflater.Ready()) {
    return false;
  }
  // Each row comes out of the inflater behind its filter byte into one of two buffers, and is
  // unfiltered there against the other, the row above.
  const std::size_t rowLength = static_cast<std::size_t>(source->width) * kChannels;
  const auto height = static_cast<std::size_t>(source->height);
  std::vector<std::uint8_t> rows(2 * (rowLength + 1));
  std::uint8_t* row = rows.data();
  std::uint8_t* above = nullptr;
  AreaScaler scaler(*source, size, out);
  std::size_t y = 0;
  std::uint8_t beyond = 0;  // output past the last row lands here, and is refused
  z_stream& stream = inflater.Stream();
  stream.next_out = row;
  stream.avail_out = static_cast<uInt>(rowLength + 1);
  bool streamEnded = false;
  // The picture's data is one zlib stream, cut into IDAT chunks in order; whatever follows
  // the stream's end is not read.
  while (chunks.Next(chunk) && chunk.type != "IEND") {
    if (chunk.type != "IDAT") {
      continue;
    }
    stream.next_in = const_cast<Bytef*>(chunk.data.data());
    stream.avail_in = static_cast<uInt>(chunk.data.size());
    while (stream.avail_in != 0 && !streamEnded) {
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) {
        return false;
      }
      streamEnded = result == Z_STREAM_END;
      if (stream.avail_out != 0) {
        continue;
      }
      if (y == height || !Unfilter(row[0], row + 1, above, rowLength)) {
        return false;
      }
      scaler.AddRow(row + 1);
      above = row + 1;
      row = row == rows.data() ? rows.data() + rowLength + 1 : rows.data();
      ++y;
      stream.next_out = y < height ? row : &beyond;
      stream.avail_out = y < height ? static_cast<uInt>(rowLength + 1) : 1;
    }
  }
  return chunk.type == "IEND" && streamEnded && y == height;
}
