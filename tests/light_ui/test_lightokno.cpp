// The Light window offscreen: the figures of a known light, what it says in
// another display mode and without the CIE tables, and that it follows new
// spectra while shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <cmath>

#include "light/lightokno.h"
#include "platform/imagewidget.h"
#include "tests/eventloop.h"

namespace {

bool ColordInstalled() {
    struct stat s {};
    return ::stat((std::string(light::kColordRoot) + "/cmf/CIE1931-2deg-XYZ.cmf").c_str(), &s) == 0;
}

// Planck's law at kelvin, at uneven wavelengths over 360-830 nm (a measured
// spectrum's columns are not evenly spaced).
light::LightInput Blackbody(double kelvin) {
    light::LightInput in;
    for (double nm = 360; nm <= 830; nm += 0.7 + 0.2 * std::sin(nm)) {
        const double m = nm * 1e-9;
        in.nm.push_back(nm);
        in.values.push_back(1e-30 * std::pow(m, -5) / std::expm1(1.4388e-2 / (m * kelvin)));
    }
    return in;
}

QString Value(TLightWindow& w, const char* key) {
    auto* l = w.findChild<QLabel*>(QString::fromLatin1(key) + QStringLiteral("lab"));
    return l ? l->text() : QStringLiteral("no label ") + QString::fromLatin1(key);
}

TEST(LightWindow, ShowsTheFiguresOfABlackbody) {
    if (!ColordInstalled()) GTEST_SKIP() << "the CIE tables of colord-data are not installed";
    TLightWindow w;
    EXPECT_EQ(w.objectName(), QStringLiteral("lightokno"));
    w.input = [] { return Blackbody(2856); };
    w.Recompute();
    EXPECT_TRUE(w.messagelab->isHidden());
    EXPECT_EQ(Value(w, "cct"), QStringLiteral("2856 K"));
    // CIE illuminant A: x 0.44757, y 0.40745.
    EXPECT_NEAR(Value(w, "x").toDouble(), 0.4476, 0.00015);
    EXPECT_NEAR(Value(w, "y").toDouble(), 0.4074, 0.00015);
    EXPECT_EQ(Value(w, "ra"), QStringLiteral("100.0"));
    EXPECT_TRUE(Value(w, "peak").endsWith(QStringLiteral(" nm")));
    EXPECT_TRUE(Value(w, "par").endsWith(QStringLiteral(" %")));
    EXPECT_FALSE(w.barsIMG->isHidden());
    // Rf and Rg: their samples are not installed here; the reason shows.
    if (!w.Metrics().rf.value) {
        EXPECT_EQ(Value(w, "rf"), QStringLiteral("\u2014"));
        auto* rf = w.findChild<QLabel*>(QStringLiteral("rflab"));
        EXPECT_FALSE(rf->toolTip().isEmpty());
        EXPECT_TRUE(w.reasonslab->text().contains(QStringLiteral("Rf, Rg: "))) << w.reasonslab->text().toStdString();
    }
    // The light's point on the diagram.
    const light::DiagramFrame f = light::DiagramFrameFor(w.diagramIMG->PictureWidth(), w.diagramIMG->PictureHeight());
    const light::PixelPoint p = light::XyToPixel(f, {*w.Metrics().x.value, *w.Metrics().y.value});
    EXPECT_EQ(w.diagramIMG->Picture().pixel(p.x, p.y) & 0xffffff, 0xdc0000u);

    // Far off the Planckian locus: no colour rendering, the reason instead of the bars.
    w.input = [] {
        light::LightInput in;
        for (int nm = 360; nm <= 830; ++nm) {
            in.nm.push_back(nm);
            in.values.push_back(std::exp(-0.5 * std::pow((nm - 530) / 10.0, 2)));
        }
        return in;
    };
    w.Recompute();
    EXPECT_TRUE(w.barsIMG->isHidden());
    EXPECT_FALSE(w.barswhylab->isHidden());
    EXPECT_EQ(Value(w, "ra"), QStringLiteral("\u2014"));
    EXPECT_TRUE(Value(w, "dominant").endsWith(QStringLiteral(" nm")));
    // The mark moved: the blackbody's place shows the diagram again.
    EXPECT_NE(w.diagramIMG->Picture().pixel(p.x, p.y) & 0xffffff, 0xdc0000u);
    const light::PixelPoint q = light::XyToPixel(f, {*w.Metrics().x.value, *w.Metrics().y.value});
    EXPECT_EQ(w.diagramIMG->Picture().pixel(q.x, q.y) & 0xffffff, 0xdc0000u);
}

TEST(LightWindow, InAnotherModeSaysWhatItNeedsAndShowsNoNumbers) {
    TLightWindow w;
    kp::State st;
    w.input = [&st] { return light::LightInputOf(st, nullptr); };
    w.Recompute();
    EXPECT_FALSE(w.messagelab->isHidden());
    EXPECT_EQ(w.messagelab->text().toStdString(), light::kNeedsIrradiance);
    for (QLabel* l : w.valuelab) {
        EXPECT_EQ(l->text(), QStringLiteral("\u2014")) << l->objectName().toStdString();
        EXPECT_EQ(l->toolTip().toStdString(), light::kNeedsIrradiance);
    }
    EXPECT_TRUE(w.barsIMG->isHidden());
}

TEST(LightWindow, WithoutTheTablesNamesTheFileAndThePackage) {
    TLightWindow w(nullptr, "/nonexistent/colord");
    w.input = [] { return Blackbody(2856); };
    w.Recompute();
    const QString text = w.messagelab->text();
    EXPECT_TRUE(text.contains(QStringLiteral("/nonexistent/colord/cmf/CIE1931-2deg-XYZ.cmf"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("colord-data"))) << text.toStdString();
    EXPECT_EQ(Value(w, "cct"), QStringLiteral("\u2014"));
}

TEST(LightWindow, FollowsTheSpectraTheMainWindowShowsWhileShown) {
    TLightWindow w;
    std::uint64_t shown = 7;
    int asked = 0;
    w.spectrumCount = [&shown] { return shown; };
    w.input = [&asked] {
        ++asked;
        light::LightInput in;
        in.problem = "none";
        return in;
    };
    w.show();
    ASSERT_TRUE(testloop::RunUntil([&] { return asked == 1; }));
    ++shown;
    ASSERT_TRUE(testloop::RunUntil([&] { return asked == 2; }));
    // Not live: a new spectrum is left alone until Live is checked again.
    w.liveCB->setChecked(false);
    ++shown;
    w.liveCB->setChecked(true);
    EXPECT_EQ(asked, 3);
    w.hide();
    EXPECT_FALSE(w.liveTimer->isActive());
}

}  // namespace
