// Small frames and images for the pipeline tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/konstatyapremenne.h"
#include "core/pipeline.h"
#include "core/striptables.h"
#include "tests/support/ownstate.h"

struct TestFrame {
    int FW, FH;
    std::vector<std::uint8_t> bytes;
    TestFrame(int w, int h, std::uint8_t b = 0, std::uint8_t g = 0, std::uint8_t r = 0)
        : FW(w), FH(h), bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3) {
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            bytes[i] = b;
            bytes[i + 1] = g;
            bytes[i + 2] = r;
        }
    }
    void Set(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(FW) + static_cast<std::size_t>(x)) * 3;
        bytes[i] = b;
        bytes[i + 1] = g;
        bytes[i + 2] = r;
    }
    // The same frame with every row followed by `pad` bytes of 0xFF, as a
    // driver pads rows to its alignment; the last row's padding is left out.
    std::vector<std::uint8_t> Padded(int pad) const {
        const std::size_t row = static_cast<std::size_t>(FW) * 3, stride = row + static_cast<std::size_t>(pad);
        std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(FH) - static_cast<std::size_t>(pad), 0xFF);
        for (std::size_t y = 0; y < static_cast<std::size_t>(FH); ++y)
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                      bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                      out.begin() + static_cast<std::ptrdiff_t>(y * stride));
        return out;
    }
    kp::FrameInput Input(std::uint32_t tick = 0) const {
        kp::FrameInput in;
        in.data = bytes.data();
        in.size = bytes.size();
        in.FW = FW;
        in.FH = FH;
        in.tick = tick;
        return in;
    }
};

struct TestImage {
    int width, height;
    std::vector<std::uint8_t> bits;
    TestImage(int w, int h)
        : width(w), height(h), bits(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0xAB) {}
    kp::ImageBits Bits() { return kp::ImageBits{bits.data(), width, height, width * 4}; }
    const std::uint8_t* At(int x, int y) const {
        return &bits[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    }
};

// Positions as the camera window's controls hold them (left and top are 1 more
// than the 0-based origin); videoWidth is the frame width.
inline kp::StripTableResult PlaceStrip(kp::State& st, int left, int top, int width, int height, int type,
                                       int videoWidth) {
    st.stripType = type;
    kp::StripTableInput in;
    in.left = left;
    in.top = top;
    in.width = width;
    in.height = height;
    in.stripType = type;
    in.videoWidth = videoWidth;
    in.nmMin = 400;
    in.nmMax = 850;
    return kp::UpdateStripTables(st, in);
}

inline kp::MenuChecks NoOptions() {
    kp::MenuChecks c;
    c.previewstripmn = false;
    return c;
}
