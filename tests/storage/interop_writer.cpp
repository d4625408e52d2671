// Writes two configuration files (one new, one updated from a file with a
// byte-order mark) and a spectrum file into the folder given as the only
// argument, for the interoperability check in interop_check.py.
#include <cstdio>
#include <string>

#include "core/konstatyapremenne.h"
#include "storage/config.h"
#include "storage/spectrumfile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    storage::ConfigValues v;
    v.name = "0 USB Camera: 100% HD";
    v.resolution = "1280x720";
    v.nmsg = {{"pixel", "nm"}, {"10", "400"}, {"24", "424.5"}, {"", ""}};
    v.stripWidth = 640;
    for (int j = 0; j <= 642; ++j) v.calibratedNm[j] = 400 + j * (450.0 / 639);
    const storage::SaveResult r = storage::SaveConfiguration(dir + "/interop.cfg", v);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        return 1;
    }

    // A file another editor saved with a byte-order mark, updated by a save.
    if (std::FILE* f = std::fopen((dir + "/bom.cfg").c_str(), "wb")) {
        std::fputs("\xEF\xBB\xBF[Strip]\r\nTop=3\r\n", f);
        std::fclose(f);
    }
    const storage::SaveResult bom = storage::SaveConfiguration(dir + "/bom.cfg", v);
    if (!bom.ok) {
        std::fprintf(stderr, "%s\n", bom.message.c_str());
        return 1;
    }

    storage::SpectrumHeader h{"0 USB Camera: 100% HD", 1280, 720, 3000, 5};
    kp::xdata s(3001);
    for (int c = 0; c < 3001; ++c) s[c] = {c * 0.01, 1, 2, 1, 2, 1.5, 0};
    const storage::WriteResult w =
        storage::WriteTextFile(dir + "/interop.txt", storage::SpectrumText(h, s, [](int c) { return 350 + c * 0.25; }));
    if (!w.ok) {
        std::fprintf(stderr, "%s\n", w.message.c_str());
        return 1;
    }
    return 0;
}
