// Frame-to-spectrum pipeline.
//
// Arithmetic: the products with the filter constants are formed in long double
// (x87 extended, 64-bit mantissa) and rounded to double when stored, so that
// every stored value is reproducible to the last bit (the AVX-512 code of the
// smoothing passes reaches the same doubles in double arithmetic, and leaves
// to the x87 the values it cannot be sure of). The per-column byte sums
// are integers: adding whole bytes to the 1e-16 start value in double is exact
// after the first non-zero byte, so 1e-16 + sum gives the same double as the
// running sum, at a fraction of the cost. With a transfer curve
// (State::linearity) the table's linear values are summed in double instead,
// and the noise floor is measured in them too; the strip pixels and the
// preview keep the codes, and saturation is still judged on the code 255.
//
// Bounds: nothing is read before the geometry has been checked against the
// frame; a strip whose rows do not fit skips the spectrum and the preview, and
// strip columns beyond the frame's left or right edge are read as black. Rows
// are the driver's stride apart; the padding after a row's pixels is never read.
#include "core/pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/numfmt.h"
#include "core/striptables.h"

namespace konstatyapremenne {
namespace {

using ld = long double;

// a * b * c for non-negative factors, at most INT64_MAX (frame sizes come from
// the driver and are not trusted to keep products in range).
std::int64_t Product(std::int64_t a, std::int64_t b, std::int64_t c = 1) {
    std::int64_t ab, abc;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return INT64_MAX;
    return abc;
}

// The distance of two frame rows in bytes: the driver's bytesPerLine, FW * 3
// when it gave none; 0 for a frame that cannot be read (no pixels, or rows
// said to be shorter than their pixels, which would make rows overlap).
std::int64_t RowStride(int FW, int FH, int bytesPerLine) {
    if (FW < 1 || FH < 1) return 0;
    const std::int64_t row = static_cast<std::int64_t>(FW) * 3;
    if (bytesPerLine == 0) return row;
    return bytesPerLine >= row ? bytesPerLine : 0;
}

// Bytes from the first pixel to the end of the last row's pixels (the last
// row's padding need not be in the buffer), at most INT64_MAX.
std::int64_t FrameExtent(int FW, int FH, std::int64_t stride) {
    const std::int64_t rows = Product(FH - 1, stride);
    const std::int64_t row = static_cast<std::int64_t>(FW) * 3;
    return rows > INT64_MAX - row ? INT64_MAX : rows + row;
}

// The bytes that may be read: the frame as far as the buffer holds it.
std::int64_t FrameBytes(int FW, int FH, std::int64_t stride, std::size_t size) {
    if (stride == 0) return 0;
    const std::int64_t have = size > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : static_cast<std::int64_t>(size);
    return std::min(FrameExtent(FW, FH, stride), have);
}

bool ArraysSized(const State& st, int W, int H) {
    if (W < 1 || H < 1 || W > MaxStripWidth || H > MaxStripHeight) return false;
    const auto w = static_cast<std::size_t>(W);
    if (st.spectrum.size() < w || st.stripPixels.size() < static_cast<std::size_t>(H)) return false;
    for (int j = 0; j < H; ++j)
        if (st.stripPixels[static_cast<std::size_t>(j)].size() < w) return false;
    return true;
}

std::int64_t RectangleStart(State& st, std::int64_t stride) {
    return stride * st.stripTop + static_cast<std::int64_t>(st.stripLeft) * 3;
}

// [first, end) of the columns k whose frame column x0 + k lies in 0 .. FW - 1.
void ColumnsInFrame(std::int64_t x0, int FW, int W, StripClip& c) {
    c.first = static_cast<int>(std::clamp<std::int64_t>(-x0, 0, W));
    c.end = static_cast<int>(std::clamp<std::int64_t>(FW - x0, 0, W));
}

void WorkOutClip(State& st, int FW, int FH, std::int64_t stride, std::int64_t bytes, int W, int H, StripClip& c) {
    c.readable = false;
    c.first = c.end = 0;
    if (FW < 1 || FH < 1 || stride == 0) return;
    const std::int64_t rowBytes = static_cast<std::int64_t>(FW) * 3;
    if (st.stripType == stStrip) {
        ColumnsInFrame(st.stripLeft, FW, W, c);
        if (c.first >= c.end || st.stripTop < 0 || static_cast<std::int64_t>(st.stripTop) + H > FH) return;
        // The in-frame part of the last row must be in the buffer too (a short buffer).
        const std::int64_t lastEnd = (static_cast<std::int64_t>(st.stripTop) + H - 1) * stride +
                                     (static_cast<std::int64_t>(st.stripLeft) + c.end) * 3;
        c.readable = lastEnd <= bytes;
        return;
    }
    // Column k of a line strip samples frame column stripLeft + 1 + k on some
    // row (the strip-table update lays the table out so).
    const std::int64_t x0 = static_cast<std::int64_t>(st.stripLeft) + 1;
    ColumnsInFrame(x0, FW, W, c);
    if (c.first >= c.end) return;
    for (int k = c.first; k < c.end; ++k) {
        const std::int64_t x = 3 * (x0 + k);
        const std::int64_t d = st.lineOffsets[static_cast<std::size_t>(k)] - x;
        // On a row of this frame (a table made for another row length is not) and in the buffer.
        if (d < 0 || d % rowBytes != 0 || d / rowBytes >= FH) return;
        const std::int64_t o = d / rowBytes * stride + x;
        if (o > bytes - 3) return;
        st.pipeline.frameOffsets[static_cast<std::size_t>(k)] = o;
    }
    c.readable = true;
}

const StripClip& ClipFor(State& st, int FW, int FH, std::int64_t stride, std::int64_t bytes, int W, int H) {
    StripClip& c = st.pipeline.clip;
    if (!c.known || c.FW != FW || c.FH != FH || c.stride != stride || c.bytes != bytes || c.left != st.stripLeft ||
        c.top != st.stripTop || c.W != W || c.H != H || c.type != st.stripType ||
        c.tables != st.stripTablesGeneration) {
        c.FW = FW;
        c.FH = FH;
        c.stride = stride;
        c.bytes = bytes;
        c.left = st.stripLeft;
        c.top = st.stripTop;
        c.W = W;
        c.H = H;
        c.type = st.stripType;
        c.tables = st.stripTablesGeneration;
        c.known = true;
        WorkOutClip(st, FW, FH, stride, bytes, W, H, c);
    }
    return c;
}

void UpdateFrameRate(State& st, std::uint32_t now) {
    std::int64_t dt = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(st.lastFrameTick);
    // A wrapped tick: the modular difference is the real interval.
    if (dt < 0) dt = static_cast<std::uint32_t>(now - st.lastFrameTick);
    // Two frames in the same millisecond: no interval to measure, keep the rate.
    if (dt > 0) st.frameRate = static_cast<double>(1.0L / (dt * 0.001L) * 0.05L + st.frameRate * 0.95L);
}

// "tick later than nextLiveRefresh"; a refresh point more than half the tick
// range ahead can only be one taken before the tick wrapped.
bool LiveRefreshDue(State& st, std::uint32_t tick) {
    return tick > st.nextLiveRefresh || st.nextLiveRefresh - tick > 0x80000000u;
}

bool ImageUsable(const ImageBits& img) {
    return img.bits != nullptr && img.width > 0 && img.height > 0 &&
           img.bytesPerLine >= static_cast<std::int64_t>(img.width) * 4;
}

inline void PutPixel(std::uint8_t* dst, const std::uint8_t* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

// n consecutive frame pixels into n image pixels, three bytes each; the
// fourth byte of every image pixel keeps its value. The vector path stores a
// whole image pixel with its fourth byte put back as it was: one store per four
// pixels instead of twelve.
#if defined(__x86_64__) && defined(__GNUC__)
#define ORVEX_X86_VECTOR 1
__attribute__((target("ssse3"))) int PutPixelsSsse3(std::uint8_t* dst, const std::uint8_t* src, int n) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int k = 0;
    // 16 bytes are read for 4 pixels: stop while 6 pixels remain, so the read
    // never passes the last pixel.
    for (; k + 6 <= n; k += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * k));
        __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * k);
        _mm_storeu_si128(d, _mm_or_si128(_mm_shuffle_epi8(s, spread), _mm_and_si128(_mm_loadu_si128(d), fourth)));
    }
    return k;
}
#endif

// Sixteen pixels a step: one byte permutation spreads 48 frame bytes over 64
// image bytes, and a masked store writes three bytes of every pixel, so the
// image is not read; the last step's masks cover the pixels left, so nothing
// is read or written beyond them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void PutPixelsAvx512(std::uint8_t* dst, const std::uint8_t* src,
                                                                            int n) {
    alignas(64) static const std::uint8_t order[64] = {0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0,
                                                       12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0,
                                                       24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0,
                                                       36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
    const __m512i spread = _mm512_load_si512(order);
    const __mmask64 colour = 0x7777777777777777ull;
    for (int k = 0; k < n; k += 16) {
        const int left = std::min(16, n - k);
        const __mmask64 in = left == 16 ? 0xFFFFFFFFFFFFull : (1ull << (3 * left)) - 1;
        const __mmask64 out = left == 16 ? colour : colour & ((1ull << (4 * left)) - 1);
        const __m512i s = _mm512_maskz_loadu_epi8(in, src + 3 * k);
        _mm512_mask_storeu_epi8(dst + 4 * k, out, _mm512_maskz_permutexvar_epi8(~0ull, spread, s));
    }
}

void PutPixels(State& st, std::uint8_t* dst, const std::uint8_t* src, int n) {
    int k = 0;
#ifdef ORVEX_X86_VECTOR
    static const bool avx512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    if (avx512 && st.pipeline.vectorCode) return PutPixelsAvx512(dst, src, n);
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) k = PutPixelsSsse3(dst, src, n);
#endif
    for (; k < n; ++k) PutPixel(dst + 4 * k, src + 3 * k);
}

bool RefreshLiveImage(State& st, const FrameInput& in, std::int64_t stride, std::int64_t bytes,
                      const MenuChecks& checks) {
    const ImageBits& img = in.liveImage;
    if (!checks.livevideowindmn || !ImageUsable(img) || stride == 0) return false;
    const std::int64_t pixels = Product(in.FW, in.FH);
    if (pixels != Product(img.width, img.height) || FrameExtent(in.FW, in.FH, stride) > bytes) return false;
    if (!LiveRefreshDue(st, st.lastFrameTick)) return false;
    // The frame's pixels go in order into the image's pixels: frame row by
    // frame row (skipping each row's padding), filling the image row by row.
    std::uint8_t* dst = img.bits;
    int x = 0;  // next pixel of the image row at dst
    for (int y = 0; y < in.FH; ++y) {
        const std::uint8_t* src = in.data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int left = in.FW; left > 0;) {
            const int n = std::min(left, img.width - x);
            PutPixels(st, dst + 4 * x, src, n);
            src += 3 * n;
            left -= n;
            x += n;
            if (x == img.width) {
                x = 0;
                dst += img.bytesPerLine;
            }
        }
    }
    st.nextLiveRefresh = st.lastFrameTick + static_cast<std::uint32_t>(st.liveRefreshInterval);
    return true;
}

#ifdef ORVEX_X86_VECTOR
__attribute__((target_clones("avx2", "default")))
#endif
void AddRow(std::uint16_t* __restrict sums, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + src[i]);
}

// The column sums of the linear values of a rectangle's n bytes a row over
// H rows, stride apart: column by column, eight at a time, so that the sums
// stay in registers (row by row, every byte cost a load and a store of its
// sum besides the table lookup, 2.4 times the frame's time). Each sum adds
// the rows in their order from 0, as adding row by row would.
void SumLinearColumns(double* __restrict sums, const std::uint8_t* __restrict src, std::int64_t stride, int H,
                      std::size_t n, const double* __restrict table) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        double a[8] = {};
        const std::uint8_t* p = src + i;
        for (int j = 0; j < H; ++j, p += stride)
            for (int c = 0; c < 8; ++c) a[c] += table[p[c]];
        for (int c = 0; c < 8; ++c) sums[i + static_cast<std::size_t>(c)] = a[c];
    }
    for (; i < n; ++i) {
        double a = 0;
        const std::uint8_t* p = src + i;
        for (int j = 0; j < H; ++j, p += stride) a += table[*p];
        sums[i] = a;
    }
}

#ifdef ORVEX_X86_VECTOR
// One strip row: copied to dst and added to the column sums, 32 bytes a step,
// the last step masked to the row's end. The rows come from memory, not the
// cache: `next` (a row further on, or nullptr) is asked for meanwhile so that
// its lines are on their way when its turn comes.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void CopyAndAddRowAvx512(std::uint8_t* dst, std::uint16_t* sums,
                                                                              const std::uint8_t* src, std::size_t n,
                                                                              const std::uint8_t* next) {
    for (std::size_t i = 0; i < n; i += 32) {
        const std::size_t left = std::min<std::size_t>(32, n - i);
        const __mmask32 m = left == 32 ? 0xFFFFFFFFu : (1u << left) - 1;
        if (next) _mm_prefetch(reinterpret_cast<const char*>(next + i), _MM_HINT_T0);
        const __m256i b = _mm256_maskz_loadu_epi8(m, src + i);
        _mm256_mask_storeu_epi8(dst + i, m, b);
        const __m512i t = _mm512_maskz_loadu_epi16(m, sums + i);
        _mm512_mask_storeu_epi16(sums + i, m, _mm512_add_epi16(t, _mm512_cvtepu8_epi16(b)));
    }
}
#endif

// Copies the strip into stripPixels (rotated by 180 degrees when flipStrip)
// and adds its bytes to columnSums in frame column order. Columns outside
// [first, end) are stored black and add nothing.
void CopyAndSumStrip(State& st, const std::uint8_t* frame, std::int64_t stride, int W, int H,
                     const StripClip& clipped) {
    std::uint16_t* sums = st.pipeline.columnSums.data();
    std::fill(sums, sums + 3 * W, 0);
    // With a transfer curve the linear values are summed instead of the codes.
    const bool linear = st.pipeline.linear;
    const double* table = st.pipeline.linearTable.data();
    double* linearSums = st.pipeline.linearSums.data();
    if (linear) std::fill(linearSums, linearSums + 3 * W, 0.0);
    const int first = clipped.first, end = clipped.end;
    const bool whole = first == 0 && end == W;
    const std::size_t rowBytes = static_cast<std::size_t>(end - first) * 3;
#ifdef ORVEX_X86_VECTOR
    static const bool avx512bw = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    const bool avx512 = avx512bw && st.pipeline.vectorCode && !linear;
#endif
    for (int j = 0; j < H; ++j) {
        Pixel* dst = st.stripPixels[static_cast<std::size_t>(st.flipStrip ? H - 1 - j : j)].data();
        if (!whole) {
            for (int k = 0; k < first; ++k) dst[st.flipStrip ? W - 1 - k : k] = Pixel{};
            for (int k = end; k < W; ++k) dst[st.flipStrip ? W - 1 - k : k] = Pixel{};
        }
        if (st.stripType == stStrip) {
            const std::uint8_t* src =
                frame + RectangleStart(st, stride) + j * stride + static_cast<std::int64_t>(first) * 3;
            if (st.flipStrip) {
                for (int k = first; k < end; ++k) std::memcpy(&dst[W - 1 - k], src + 3 * (k - first), 3);
#ifdef ORVEX_X86_VECTOR
            } else if (avx512) {
                const std::uint8_t* next = j + 2 < H ? src + 2 * stride : nullptr;
                CopyAndAddRowAvx512(reinterpret_cast<std::uint8_t*>(dst + first), sums + 3 * first, src, rowBytes,
                                    next);
                continue;
#endif
            } else {
                std::memcpy(dst + first, src, rowBytes);
            }
            if (!linear) AddRow(sums + 3 * first, src, rowBytes);
        } else {
            for (int k = first; k < end; ++k) {
                const std::uint8_t* src = frame + st.pipeline.frameOffsets[static_cast<std::size_t>(k)];
                std::memcpy(&dst[st.flipStrip ? W - 1 - k : k], src, 3);
                if (linear)
                    for (int i = 0; i < 3; ++i) linearSums[3 * k + i] += table[src[i]];
                else
                    for (int i = 0; i < 3; ++i) sums[3 * k + i] = static_cast<std::uint16_t>(sums[3 * k + i] + src[i]);
            }
        }
    }
    if (linear && st.stripType == stStrip)
        SumLinearColumns(linearSums + 3 * first,
                         frame + RectangleStart(st, stride) + static_cast<std::int64_t>(first) * 3, stride, H, rowBytes,
                         table);
    st.samplesPerFrame = W * H;
    st.totalRed = st.totalGreen = st.totalBlue = 0;
    if (st.totaliserActive && linear) {
        // Whole counts of linear light: at most 3002 * 50 * 255 each, well inside 32 bits.
        double b = 0, g = 0, r = 0;
        for (int k = 0; k < W; ++k) {
            b += linearSums[3 * k];
            g += linearSums[3 * k + 1];
            r += linearSums[3 * k + 2];
        }
        st.totalBlue = static_cast<std::int32_t>(b + 0.5);
        st.totalGreen = static_cast<std::int32_t>(g + 0.5);
        st.totalRed = static_cast<std::int32_t>(r + 0.5);
    } else if (st.totaliserActive) {
        for (int k = 0; k < W; ++k) {
            st.totalBlue += sums[3 * k];
            st.totalGreen += sums[3 * k + 1];
            st.totalRed += sums[3 * k + 2];
        }
    }
    st.totalAll = st.totalRed + st.totalGreen + st.totalBlue;
}

// Noise floor from the third row from the bottom; kept as it was when that
// row is not in the buffer.
void MeasureNoise(State& st, const std::uint8_t* frame, int FW, int FH, std::int64_t stride, std::int64_t bytes) {
    if (!st.detectNoise || FW <= 0 || FH < 3) return;
    const std::int64_t start = Product(FH - 3, stride);
    if (start > bytes - static_cast<std::int64_t>(FW) * 3) return;
    const std::uint8_t* p = frame + start;
    if (st.pipeline.linear) {
        // The floor is taken off linear values, so it is measured in them.
        const double* table = st.pipeline.linearTable.data();
        double b = 0, g = 0, r = 0;
        for (int k = 0; k < FW; ++k, p += 3) {
            std::memcpy(&st.noisePixel, p, 3);
            b += table[st.noisePixel.b];
            g += table[st.noisePixel.g];
            r += table[st.noisePixel.r];
        }
        st.noiseBlue = b / FW;
        st.noiseGreen = g / FW;
        st.noiseRed = r / FW;
        return;
    }
    std::int64_t b = 0, g = 0, r = 0;
    for (int k = 0; k < FW; ++k, p += 3) {
        std::memcpy(&st.noisePixel, p, 3);
        b += st.noisePixel.b;
        g += st.noisePixel.g;
        r += st.noisePixel.r;
    }
    st.noiseBlue = static_cast<double>(b) / FW;
    st.noiseGreen = static_cast<double>(g) / FW;
    st.noiseRed = static_cast<double>(r) / FW;
}

inline double Channel(State& st, double sum, double r) {
    double v = (1e-16 + sum) * r;
    if (st.levelCut > 0 && v < st.levelCut) v = 1.0;
    return v;
}

inline double LessNoise(double v, double noise) {
    v -= noise;
    return v < 0 ? 0 : v;
}

void ComputeColumns(State& st, int W, int H) {
    const double r = 1.0 / H;
    const ld keep = st.aggressiveFilter ? 0.95L : 0.8L;
    const ld take = st.aggressiveFilter ? 0.025L : 0.1L;
    const bool linear = st.pipeline.linear;
    for (int k = 0; k < W; ++k) {
        const std::size_t at = static_cast<std::size_t>(3 * (st.flipStrip ? W - 1 - k : k));
        SpectrumColumn& c = st.spectrum[static_cast<std::size_t>(k)];
        double b, g, rd;
        if (linear) {
            const double* s = &st.pipeline.linearSums[at];
            b = Channel(st, s[0], r);
            g = Channel(st, s[1], r);
            rd = Channel(st, s[2], r);
        } else {
            const std::uint16_t* s = &st.pipeline.columnSums[at];
            b = Channel(st, s[0], r);
            g = Channel(st, s[1], r);
            rd = Channel(st, s[2], r);
        }
        if (st.detectNoise) {
            b = LessNoise(b, st.noiseBlue);
            g = LessNoise(g, st.noiseGreen);
            rd = LessNoise(rd, st.noiseRed);
        }
        c[blue] = b;
        c[green] = g;
        c[red] = rd;
        const double sum = b + g + rd;
        c[mean] = static_cast<double>(sum * 0.333333333L);
        double m = g;
        if (b > m) m = b;
        if (rd > m) m = rd;
        c[maximum] = m;
        c[filtered] = static_cast<double>(c[filtered] * keep + m * take + c[mean] * take);
    }
}

inline double Smooth5(const SpectrumColumn* c, int k, int index) {
    return static_cast<double>(0.2L * c[k + 2][index] + 0.2L * c[k + 1][index] + 0.2L * c[k - 2][index] +
                               0.2L * c[k - 1][index] + 0.2L * c[k][index]);
}

// The horizontal filter (in place over filtered, columns 2..W-3, left to
// right), the peak average of every column, then five in-place passes over
// peak, columns 2..W-3. Each pass is a serial chain: a column needs the
// smoothed value of the column before it, through an x87 multiply, two
// additions and the store that rounds it to double (about 9 ns per column on
// the 2-core EPYC, 10 us for one pass over 1070 columns). The six chains and
// the average are therefore run together, each a fixed number of columns (Lag)
// behind the one before it: at step i the filter does column i, the average
// column i - Lag and pass p column i - (p + 2) * Lag. With Lag >= 3 a chain
// reads columns k + 1 and k + 2 only after the chain ahead has finished them
// and before the chain behind has overwritten k - 1 and k - 2, so every value
// is exactly the one of running the passes one after the other. The distance
// also keeps the chains of one step independent of each other: with Lag 2
// every pass waited within the step for the column the pass ahead had just
// stored, and the six chains took 35 us instead of 17 us (59 us one after the
// other).
constexpr int Lag = 4;

// The interleaved steps; the filter's presence is a template argument, as a
// run-time test in the loop made the compiler schedule the chains worse (23
// instead of 16 us).
template <bool Horizontal>
void SmoothAndPeakInterleaved(SpectrumColumn* c, int W) {
    const int last = W - 3;
    // The range checks cost next to nothing (always taken in the middle of the
    // strip); a copy of the loop without them measured slower.
    for (int i = 0; i < W + 6 * Lag; ++i) {
        if (Horizontal && i >= 2 && i <= last) c[i][filtered] = Smooth5(c, i, filtered);
        const int a = i - Lag;
        if (a >= 0 && a < W) c[a][peak] = c[a][peak] * 0.5 + c[a][filtered] * 0.5;
        for (int p = 0; p < 5; ++p) {
            const int k = i - (p + 2) * Lag;
            if (k >= 2 && k <= last) c[k][peak] = Smooth5(c, k, peak);
        }
    }
}

#ifdef ORVEX_X86_VECTOR
// The same steps eight lanes wide with AVX-512: the filter and the five peak
// passes are lanes 0 to 5 of one vector, lane j Lag2 = 4 columns behind lane
// j - 1, and the vector of step i is worked out from those of steps i - 1 and
// i - 2 alone, so the values move from lane to lane in registers. With four
// columns between lanes, the newest input of a lane (the column two ahead of
// it, which the lane before has just finished) is two steps old, and only the
// lane's own column before it (one step old) is on the chain from one step to
// the next. Averaging the peak is folded into lane 1's input.
//
// Each value is first worked out in double arithmetic from the exact sum of
// the five values (error-free sums, products by the two halves of 0.2L) to
// about 2^-100 of it. The x87 value differs from the exact one by at most
// 5.1 * 2^-64 of it (five products and four sums, each rounded to 64 bits, all
// of non-negative numbers), so when the doubles nearest to the exact value
// less and plus Eps (6.2 * 2^-64 of it) are the same, that double is also the
// rounded x87 value. Otherwise (about one value in 200: the exact value is
// close to halfway between two doubles), and for negative or tiny values,
// the value is computed with the x87 instead.
constexpr int Lag2 = 4;

// The forms with a mask of every lane: GCC 12 warns about the placeholder
// the unmasked ones pass for the lanes a mask would keep.
__attribute__((target("avx512f"))) inline __m512d Max(__m512d a, __m512d b) { return _mm512_maskz_max_pd(0xFF, a, b); }
__attribute__((target("avx512f"))) inline __m512d Min(__m512d a, __m512d b) { return _mm512_maskz_min_pd(0xFF, a, b); }

__attribute__((target("avx512f"))) void SmoothAndPeakAvx512(SpectrumColumn* c, int W, bool horizontal) {
    const double h = static_cast<double>(0.2L);
    const double l = static_cast<double>(0.2L - h);
    const __m512d H = _mm512_set1_pd(h), L = _mm512_set1_pd(l);
    // Eps per unit of the rounded sum s: 1.25 * 2^-64 * s >= 6.2 * 2^-64 * 0.2L * (the exact sum).
    const __m512d Eps = _mm512_set1_pd(0x1.4p-64);
    const __m512d tiny = _mm512_set1_pd(0x1p-900), zero = _mm512_setzero_pd(), half = _mm512_set1_pd(0.5);
    const __m512i laneColumn =
        _mm512_set_epi64(-7 * Lag2, -6 * Lag2, -5 * Lag2, -4 * Lag2, -3 * Lag2, -2 * Lag2, -Lag2, 0);
    const __m512i first = _mm512_set1_epi64(2), last = _mm512_set1_epi64(W - 3);
    const __mmask8 lanes = horizontal ? 0x3F : 0x3E;
    constexpr int LastLane = 5;
    // Outputs of the two steps before, newest inputs of the two steps before
    // (for lane 0, columns 1 and 0 of the filter).
    __m512d o1 = zero, o2 = zero;
    __m512d in1 = _mm512_set1_pd(W > 1 ? c[1][filtered] : 0.0), in2 = _mm512_set1_pd(c[0][filtered]);
    for (int i = 0; i < W + LastLane * Lag2; ++i) {
        // Newest inputs: lane 0 the filter's column i + 2, lane 1 the average
        // of column i - 2, lane j > 1 what lane j - 1 gave two steps ago.
        const double ahead = i + 2 < W ? c[i + 2][filtered] : 0.0;
        const double oldPeak = i >= 2 && i - 2 < W ? c[i - 2][peak] * 0.5 : 0.0;
        const __m512d shifted = _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(o2), _mm512_castpd_si512(_mm512_set1_pd(ahead)), 7));
        const __m512d x2 = _mm512_mask_add_pd(shifted, 0x02, _mm512_mul_pd(shifted, half), _mm512_set1_pd(oldPeak));
        const __m512d x1 = in1, x0 = in2, y2 = o2, y1 = o1;

        // q + qe = x2 + x1 + x0 + y2 exactly (Fast2Sum, larger first).
        __m512d hi = Max(x2, x1), lo = Min(x2, x1);
        const __m512d u = _mm512_add_pd(hi, lo);
        __m512d qe = _mm512_sub_pd(lo, _mm512_sub_pd(u, hi));
        hi = Max(u, x0);
        lo = Min(u, x0);
        const __m512d v = _mm512_add_pd(hi, lo);
        qe = _mm512_add_pd(qe, _mm512_sub_pd(lo, _mm512_sub_pd(v, hi)));
        hi = Max(v, y2);
        lo = Min(v, y2);
        const __m512d q = _mm512_add_pd(hi, lo);
        qe = _mm512_add_pd(qe, _mm512_sub_pd(lo, _mm512_sub_pd(q, hi)));
        const __m512d base = _mm512_fmadd_pd(qe, H, _mm512_mul_pd(q, L));

        // The step's chain: s + e = q + y1, then (s + e + qe) * (h + l) + y1 * l + q * l.
        hi = Max(q, y1);
        lo = Min(q, y1);
        const __m512d s = _mm512_add_pd(hi, lo);
        const __m512d e = _mm512_sub_pd(lo, _mm512_sub_pd(s, hi));
        const __m512d g = _mm512_fmadd_pd(y1, L, base);
        const __m512d eps = _mm512_mul_pd(s, Eps);
        const __m512d up = _mm512_fmadd_pd(s, H, _mm512_fmadd_pd(e, H, _mm512_add_pd(g, eps)));
        const __m512d down = _mm512_fmadd_pd(s, H, _mm512_fmadd_pd(e, H, _mm512_sub_pd(g, eps)));

        const __m512i k = _mm512_add_epi64(_mm512_set1_epi64(i), laneColumn);
        const __mmask8 active =
            lanes & _mm512_cmp_epi64_mask(k, first, _MM_CMPINT_NLT) & _mm512_cmp_epi64_mask(k, last, _MM_CMPINT_LE);
        // A lane outside its pass's columns passes its input on unchanged.
        __m512d out = _mm512_mask_blend_pd(active, x0, up);
        const __mmask8 unordered = _mm512_cmp_pd_mask(x2, x1, _CMP_UNORD_Q) | _mm512_cmp_pd_mask(x0, y2, _CMP_UNORD_Q) |
                                   _mm512_cmp_pd_mask(y1, y1, _CMP_UNORD_Q);
        const __m512i signs =
            _mm512_or_si512(_mm512_or_si512(_mm512_castpd_si512(x2), _mm512_castpd_si512(x1)),
                            _mm512_or_si512(_mm512_or_si512(_mm512_castpd_si512(x0), _mm512_castpd_si512(y2)),
                                            _mm512_castpd_si512(y1)));
        const __mmask8 doubtful =
            active & (unordered | _mm512_cmp_pd_mask(up, down, _CMP_NEQ_UQ) |
                      _mm512_cmp_epi64_mask(signs, _mm512_setzero_si512(), _MM_CMPINT_LT) |
                      (_mm512_cmp_pd_mask(s, tiny, _CMP_LT_OQ) & _mm512_cmp_pd_mask(s, zero, _CMP_NEQ_UQ)));
        if (__builtin_expect(doubtful != 0, 0)) {
            alignas(64) double o[8], a2[8], a1[8], a0[8], b2[8], b1[8];
            _mm512_store_pd(o, out);
            _mm512_store_pd(a2, x2);
            _mm512_store_pd(a1, x1);
            _mm512_store_pd(a0, x0);
            _mm512_store_pd(b2, y2);
            _mm512_store_pd(b1, y1);
            for (int j = 0; j < 8; ++j)
                if (doubtful & (1u << j))
                    o[j] =
                        static_cast<double>(0.2L * a2[j] + 0.2L * a1[j] + 0.2L * b2[j] + 0.2L * b1[j] + 0.2L * a0[j]);
            out = _mm512_load_pd(o);
        }
        // Lane 0 finished the filter's column i, lane 5 the peak's column i - 20.
        if (horizontal && i >= 2 && i <= W - 3) c[i][filtered] = _mm512_cvtsd_f64(out);
        const int done = i - LastLane * Lag2;
        if (done >= 0) _mm512_mask_storeu_pd(&c[done][peak] - LastLane, 1u << LastLane, out);
        o2 = o1;
        o1 = out;
        in2 = in1;
        in1 = x2;
    }
}
#endif

void SmoothAndPeak(State& st, int W, bool horizontal, bool peaks) {
    SpectrumColumn* c = st.spectrum.data();
    if (peaks) {
#ifdef ORVEX_X86_VECTOR
        static const bool avx512 = __builtin_cpu_supports("avx512f");
        if (avx512 && st.pipeline.vectorCode) return SmoothAndPeakAvx512(c, W, horizontal);
#endif
        if (horizontal)
            SmoothAndPeakInterleaved<true>(c, W);
        else
            SmoothAndPeakInterleaved<false>(c, W);
    } else if (horizontal) {
        for (int k = 2; k <= W - 3; ++k) c[k][filtered] = Smooth5(c, k, filtered);
    }
}

// Black for the image columns [from, to) that lie outside the frame.
void PutBlack(std::uint8_t* row, int from, int to) {
    static const std::uint8_t black[3] = {0, 0, 0};
    for (int k = from; k < to; ++k) PutPixel(row + 4 * k, black);
}

void PaintStripPreview(State& st, const FrameInput& in, std::int64_t stride, int W, int H, const StripClip& clipped) {
    const ImageBits& img = in.stripImage;
    const int cols = std::min(W, img.width);
    const int first = std::min(clipped.first, cols), end = std::min(clipped.end, cols);
    if (st.stripType == stStrip) {
        const int rows = std::min(H, img.height);
        for (int j = 0; j < rows; ++j) {
            const std::uint8_t* src =
                in.data + RectangleStart(st, stride) + j * stride + static_cast<std::int64_t>(first) * 3;
            std::uint8_t* row = img.bits + static_cast<std::ptrdiff_t>(j) * img.bytesPerLine;
            PutBlack(row, 0, first);
            PutPixels(st, row + 4 * first, src, end - first);
            PutBlack(row, end, cols);
        }
        return;
    }
    const int rows = std::min(4, img.height);
    for (int j = 0; j < rows; ++j) {
        std::uint8_t* row = img.bits + static_cast<std::ptrdiff_t>(j) * img.bytesPerLine;
        PutBlack(row, 0, first);
        for (int k = first; k < end; ++k)
            PutPixel(row + 4 * k, in.data + st.pipeline.frameOffsets[static_cast<std::size_t>(k)]);
        PutBlack(row, end, cols);
    }
}

}  // namespace

bool StripFitsFrame(State& st, int FW, int FH, int bytesPerLine, std::size_t size) {
    const int W = st.stripWidth, H = st.stripHeight;
    const std::int64_t stride = RowStride(FW, FH, bytesPerLine);
    return ArraysSized(st, W, H) && ClipFor(st, FW, FH, stride, FrameBytes(FW, FH, stride, size), W, H).readable;
}

FrameResult ProcessFrame(State& st, const FrameInput& in, const MenuChecks& checks) {
    FrameResult out;
    UpdateFrameRate(st, in.tick);
    st.lastFrameTick = in.freshTick ? in.freshTick() : in.tick;

    const int W = st.stripWidth, H = st.stripHeight;
    out.widthMax = in.FW;

    const std::int64_t stride = in.data ? RowStride(in.FW, in.FH, in.bytesPerLine) : 0;
    const std::int64_t bytes = FrameBytes(in.FW, in.FH, stride, in.size);
    out.liveImageRefreshed = stride != 0 && RefreshLiveImage(st, in, stride, bytes, checks);

    const StripClip* clipped = nullptr;
    if (stride != 0 && ArraysSized(st, W, H)) {
        const StripClip& c = ClipFor(st, in.FW, in.FH, stride, bytes, W, H);
        if (c.readable) clipped = &c;
    }
    const bool fits = clipped != nullptr;
    out.stripOutside = !fits;
    out.columnsOutside = fits ? W - (clipped->end - clipped->first) : 0;
    out.firstInside = fits ? clipped->first : 0;
    out.endInside = fits ? clipped->end : 0;
    const int written =
        in.showRate ? numfmt::FormatInto(out.caption, sizeof out.caption, "Video size: %d\u00D7%d px   %.1f fps   ",
                                         in.FW, in.FH, st.frameRate)
                    : numfmt::FormatInto(out.caption, sizeof out.caption, "Video size: %d\u00D7%d px   ", in.FW, in.FH);
    const std::size_t n =
        std::min<std::size_t>(written > 0 ? static_cast<std::size_t>(written) : 0, sizeof out.caption - 1);
    if (out.columnsOutside > 0) {
        numfmt::FormatInto(out.caption + n, sizeof out.caption - n,
                           "Strip size: %d\u00D7%d px   Strip leaves the frame: %d columns black", W, H,
                           out.columnsOutside);
    } else {
        numfmt::FormatInto(out.caption + n, sizeof out.caption - n, "Strip size: %d\u00D7%d px", W, H);
    }
    if (fits && !checks.freezemn) {
        CopyAndSumStrip(st, in.data, stride, W, H, *clipped);
        MeasureNoise(st, in.data, in.FW, in.FH, stride, bytes);
        ComputeColumns(st, W, H);
        SmoothAndPeak(st, W, checks.horfiltermn, checks.peakdetectmn);
        out.postMainCommand = true;
        out.postTotaliserUpdate = st.totaliserActive;
    }
    if (fits && checks.previewstripmn && ImageUsable(in.stripImage)) {
        PaintStripPreview(st, in, stride, W, H, *clipped);
        out.stripPreviewed = true;
    }
    return out;
}

}  // namespace konstatyapremenne
