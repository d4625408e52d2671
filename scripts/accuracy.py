#!/usr/bin/env python3
"""Wavelength accuracy and identification of ORVEX on real lamp pictures,
measured through the command line (orvex calibrate, orvex peaks) the way a
user runs it; writes docs/accuracy.md. Run by scripts/accuracy, which builds
the program.

Two parts:
1. Accuracy. Per picture, the atomic lines the identification finds are split
   into calibration and check lines by a rule fixed before any error was
   looked at (see RULES below); the check lines are read with orvex peaks on
   the calibration made through the others. Then leave-one-out over all of
   them (orvex calibrate's loo_rms_nm and loo_worst_nm).
2. Identification matrix. Per picture and strip (3 rows, 10 rows, all rows,
   and all rows of the picture sheared so that the lines tilt by 3 columns
   across the strip) and starting scale (none, 10 nm off either way, 30 nm
   off with the dispersion 10 % wrong either way), orvex calibrate with the
   right lamp and with wrong ones. A pair is wrong when the picture's truth
   (a fit through lines read off the picture by hand) puts its column more
   than about a column away from the wavelength it was given.
"""
import csv
import math
import os
import subprocess
import sys
import tempfile

ORVEX = os.environ["ORVEX"]
SHARED = os.environ.get("ORVEX_REAL_SPECTRA", "")
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")
OUT = sys.argv[1] if len(sys.argv) > 1 else "docs/accuracy.md"
WORK = tempfile.mkdtemp(prefix="orvex-accuracy-")

SUMMARY = ("rms_nm", "loo_rms_nm", "loo_worst_nm", "forced")
# Unresolved pairs the identification names by one of their lines: checked
# against the pair's intensity-weighted wavelength (LS-coupling line
# strengths of an optically thin source: Na 3p-4d 5 : 10, Na 3p-5s 1 : 2),
# never calibrated with.
NA568 = (5 * 568.2633 + 10 * 568.8205) / 15
NA616 = (615.4225 + 2 * 616.0747) / 3
BLENDS = {568.8205: ("Na 568.26/568.82", NA568), 568.2633: ("Na 568.26/568.82", NA568),
          615.4225: ("Na 615.42/616.07", NA616), 616.0747: ("Na 615.42/616.07", NA616),
          589.3: ("Na D 589.00/589.59", 589.3)}

WRONG_ON_FLUORESCENT = ["he", "ne", "na", "ar"]


class Picture:
    def __init__(self, name, lamp, x0, x1, rows, scale, known, wrong, note, truth_order=2, three=None, ten=None,
                 from_csv=False):
        self.name, self.lamp, self.x0, self.x1 = name, lamp, x0, x1
        self.rows = rows  # the camera picture's rows in the file (first, last), counted from 0
        self.scale = scale  # the rough scale read off the picture: nm at its first and last column
        self.known = known  # (nm, column counted from x0): lines read off the picture by hand
        self.wrong, self.note, self.truth_order = wrong, note, truth_order
        self.three, self.ten = three, ten  # first row of the 3-row and 10-row strips
        self.from_csv = from_csv


PICTURES = [
    Picture("pointsadded.png", "cfl", 0, 799, (81, 159), (395, 683),
            [(404.6565, 30), (435.8335, 118.5), (546.0750, 429.5), (611.6, 608.5)], WRONG_ON_FLUORESCENT,
            "fluorescent lamp; thresholds chosen on it", three=119, ten=123),
    Picture("high-pressure-sodium.png", "hps", 0, 799, (81, 159), (369, 670),
            [(404.6565, 95.1), (435.8335, 181.5), (546.0750, 470.8), (576.9610, 551.8), (579.0670, 556.9)],
            ["he"], "high-pressure sodium lamp; thresholds chosen on it", three=119, ten=123),
    Picture("henespectrum.png", "he,ne", 330, 645, (86, 211), (375, 676),
            [(388.8648, 11.99), (447.1479, 75.73), (501.5678, 132.61), (640.2248, 274.28), (667.8277, 302.71)],
            [], "He/Ne tube; thresholds chosen on it", truth_order=3, three=151, ten=140),
    Picture("test-spectrum-9.png", "cfl", 0, 799, (0, 199), (269, 959),
            [(404.6565, 152.6), (435.8335, 192.65), (546.0750, 322.0), (611.6, 395.8)],
            WRONG_ON_FLUORESCENT, "fluorescent lamp; checks the thresholds", three=0, ten=0),
    Picture("sample-image.png", "cfl", 0, 639, (0, 149), (275, 1170),
            [(435.8335, 115.3), (487.7, 153.5), (546.0750, 194.35), (611.6, 240.8)], WRONG_ON_FLUORESCENT,
            "fluorescent lamp; checks the thresholds", three=74, ten=70),
    Picture("fluorescent_lamp_good_calibration.csv", "cfl", 0, 1919, (0, 9), (324, 782),
            [(404.6565, 337.1), (435.8335, 468.1), (546.0750, 927.2), (611.6, 1197.2)], WRONG_ON_FLUORESCENT,
            "fluorescent lamp, a recorded spectrum (intensityRaw) drawn as a picture; checks the thresholds",
            three=0, ten=0, from_csv=True),
]

# Pictures that cannot be calibrated or checked this way, and why.
NOT_CHECKED = [
    ("pyspectrometer1-lasers-532-633.jpg",
     "the other program's graph, not a camera picture; two laser lines fit a straight line with nothing left "
     "to check it"),
    ("pyspectrometer1-daylight.png",
     "daylight: its lines are absorption lines (Fraunhofer), and a lamp calibration needs emission lines"),
    ("spectracle-led_lamp / plant_light / retro_led / blue_sky / daylight_through_green_leaf (CSV), "
     "dual_white_led_stripe (PNG)", "LED, plant-light and daylight spectra: broad bands, no atomic emission lines"),
]


def picture_path(p):
    for d in (SHARED, "tests/data"):
        if d and os.path.exists(os.path.join(d, p.name)):
            return os.path.join(d, p.name)
    return None


def convert(*args):
    subprocess.run(["convert", *args], check=True, capture_output=True)


def csv_picture(path):
    """The recorded spectrum's intensityRaw as a grey picture of 10 equal rows."""
    out = os.path.join(WORK, os.path.basename(path) + ".pgm")
    with open(path) as f:
        values = [float(r["intensityRaw"]) for r in csv.DictReader(f)]
    top = max(values) or 1
    row = bytes(min(255, max(0, round(255 * v / top))) for v in values)
    with open(out, "wb") as f:
        f.write(b"P5 %d 10 255\n" % len(values) + row * 10)
    png = out[:-4] + ".png"
    convert(out, png)
    return png


def sheared(path, mid_row, tilt, height):
    """The picture sheared sideways so that a line upright in it tilts by `tilt`
    columns over `height` rows, unchanged at mid_row."""
    out = os.path.join(WORK, "sheared-%d-" % mid_row + os.path.basename(path).rsplit(".", 1)[0] + ".png")
    s = tilt / max(1, height - 1)
    convert(path, "-virtual-pixel", "edge", "-distort", "AffineProjection", "1,0,%g,1,%g,0" % (s, -s * mid_row),
            out)
    return out


def run(*args):
    r = subprocess.run([ORVEX, *args], capture_output=True, text=True, env=ENV)
    return r.returncode, r.stdout, r.stderr


def config(name, left, width, top, height, low, high):
    path = os.path.join(WORK, name + ".cfg")
    with open(path, "w") as f:
        f.write("[Strip]\nTop=%d\nLeft=%d\nWidth=%d\nHeight=%d\nLow_nm=%s\nHigh_nm=%s\n" %
                (top + 1, left + 1, width, height, low, high))
    return path


def calibrate(cfg, image, lamp, *extra):
    code, out, err = run("calibrate", "--config", cfg, "--image", image, "--lamp", lamp, *extra)
    pairs, figures = [], {}
    for line in out.splitlines()[1:]:
        cells = line.split(",")
        if cells[0] in SUMMARY:
            figures[cells[0]] = cells[1]
        else:
            pairs.append((float(cells[0]), float(cells[1]), cells[4] == "1", cells[5] if len(cells) > 5 else "line"))
    return code, pairs, figures, err.strip()


def fit(points, order):
    """Least-squares polynomial through (column, nm) points; returns a function."""
    n = order + 1
    a = [[0.0] * n for _ in range(n)]
    b = [0.0] * n
    for c, nm in points:
        p = [c ** i for i in range(n)]
        for i in range(n):
            b[i] += p[i] * nm
            for j in range(n):
                a[i][j] += p[i] * p[j]
    for i in range(n):  # Gauss-Jordan
        k = max(range(i, n), key=lambda r: abs(a[r][i]))
        a[i], a[k], b[i], b[k] = a[k], a[i], b[k], b[i]
        for r in range(n):
            if r != i:
                f = a[r][i] / a[i][i]
                a[r] = [x - f * y for x, y in zip(a[r], a[i])]
                b[r] -= f * b[i]
    coef = [b[i] / a[i][i] for i in range(n)]
    return lambda c: sum(k * c ** i for i, k in enumerate(coef))


def strip_rows(p):
    """The 50 rows (the most a strip reads) centred on the camera picture."""
    first, last = p.rows
    height = min(50, last - first + 1)
    top = (first + last + 1) // 2 - height // 2
    return top, height


# ---------------------------------------------------------------- accuracy
def accuracy(p, image):
    top, height = strip_rows(p)
    width = p.x1 - p.x0 + 1
    cfg = config(p.name + "-acc", p.x0, width, top, height, *p.scale)
    code, pairs, figures, err = calibrate(cfg, image, p.lamp)
    if code != 0:
        return {"picture": p, "refused": err}
    usable = sorted({nm for _, nm, _, kind in pairs if kind == "line"})
    blends = sorted({nm for _, nm, _, kind in pairs if kind == "blend"})
    saturated = sorted({nm for _, nm, sat, _ in pairs if sat})
    n = len(usable)
    calib = [nm for i, nm in enumerate(usable) if i == 0 or i == n - 1 or i % 2 == 0]
    check = [nm for nm in usable if nm not in calib]
    result = {"picture": p, "rows": (top, top + height - 1), "usable": usable, "calib": calib, "check": check,
              "blends": blends, "saturated": saturated, "errors": [], "outside": []}
    # The order: as the program chooses it (the lowest leave-one-out RMS, a
    # higher order only when it is at least 20 % lower) over all the lines,
    # as a user calibrating with all of them gets it.
    result["order"], best = 1, None
    for order in (1, 2, 3):
        _, _, ofig, _ = calibrate(cfg, image, p.lamp, "--order", str(order), "--lines",
                                  ",".join("%g" % nm for nm in usable))
        try:
            loo = (float(ofig["loo_rms_nm"]), float(ofig["loo_worst_nm"]))
        except (KeyError, ValueError):
            continue
        if best is None or loo[0] < 0.8 * best[0]:
            result["order"], best = order, loo
    result["loo"] = best
    code, cpairs, cfig, err = calibrate(cfg, image, p.lamp, "--order", str(result["order"]), "--lines",
                                        ",".join("%g" % nm for nm in calib), "--save")
    if code != 0:
        result["refused"] = err
        return result
    result["fit_rms"] = cfig.get("rms_nm")
    code, out, err = run("peaks", "--config", cfg, "--image", image)
    peaks = [(float(r.split(",")[0]), float(r.split(",")[1])) for r in out.splitlines()[1:]]
    lo, hi = min(calib), max(calib)
    result["blend_checks"] = []
    for nm in check + blends:
        key = min(BLENDS, key=lambda k: abs(k - nm))
        name, true = BLENDS[key] if nm in blends and abs(key - nm) <= 0.5 else ("%.2f" % nm, nm)
        near = min(peaks, key=lambda q: abs(q[1] - true), default=None)
        got = near[1] if near is not None and abs(near[1] - true) <= 3 else None
        if nm in blends:
            result["blend_checks"].append((name if name != "%.2f" % nm else "blend at %.2f" % nm, true, got))
        else:
            (result["errors"] if lo < true < hi else result["outside"]).append((name, true, got))
    return result


# ---------------------------------------------------------------- matrix
def matrix(p, image):
    width = p.x1 - p.x0 + 1
    truth = fit([(c, nm) for nm, c in p.known], p.truth_order)
    first, last = p.rows
    top, height = strip_rows(p)
    strips = [("3 rows", p.three, 3, image), ("10 rows", p.ten, 10, image), ("all rows", top, height, image)]
    if not p.from_csv:
        strips.append(("sloped", top, height, sheared(image, top + height // 2, 3, height)))
    a, b = truth(0), truth(width - 1)
    mid, half = truth((width - 1) / 2), abs(b - a) / 2
    off30 = 30 - 0.1 * half
    starts = [("none", (500, 500)), ("+10 nm", (a + 10, b + 10)), ("-10 nm", (a - 10, b - 10)),
              ("30 nm, x1.1", (mid + off30 + 1.1 * (a - mid), mid + off30 + 1.1 * (b - mid))),
              ("30 nm, x0.9", (mid - off30 + 0.9 * (a - mid), mid - off30 + 0.9 * (b - mid)))]
    per_column = abs(b - a) / (width - 1)
    cases = []
    for sname, stop, sheight, simage in strips:
        for start, (low, high) in starts:
            cfg = config("%s-%s-%s" % (p.name, sname, start), p.x0, width, stop, sheight, "%.4f" % low,
                         "%.4f" % high)
            for lamp in [p.lamp] + p.wrong:
                code, pairs, figures, err = calibrate(cfg, simage, lamp)
                bad = []
                for column, nm, _, kind in pairs:
                    atomic = kind == "line"
                    tol = max(1.2, 1.2 * per_column) if atomic else max(2.0, 1.5 * per_column)
                    if abs(truth(column) - nm) > tol:
                        bad.append("%.2f at %.1f" % (nm, column))
                cases.append({"picture": p.name, "strip": sname, "start": start, "lamp": lamp,
                              "right": lamp == p.lamp, "code": code, "pairs": len(pairs), "bad": bad,
                              "why": err.splitlines()[-1] if err else ""})
    return cases


def fmt(x, digits=3):
    return "-" if x is None else ("%." + str(digits) + "f") % x


def main():
    results, cases, missing = [], [], []
    for p in PICTURES:
        path = picture_path(p)
        if path is None:
            missing.append(p.name)
            continue
        image = csv_picture(path) if p.from_csv else path
        results.append(accuracy(p, image))
        cases += matrix(p, image)
    md = ["# Wavelength accuracy and identification on real lamp pictures", "",
          "Made by `scripts/accuracy` (rerun it to check) through the command line, as a user runs it: "
          "`orvex calibrate` identifies the lamp's lines and fits them, `orvex peaks` reads the picture on "
          "the calibration made. The pictures are those in `tests/data` (Apache-2.0) and, when present, the "
          "others beside the repository in `../shared/data/real-spectra` (whose `SOURCES.md` describes each; "
          "not all of them may be copied here).", ""]
    if missing:
        md += ["Not found when this was made (so not in the tables): %s." % ", ".join(missing), ""]
    md += ["## Accuracy", "",
           "The rule, fixed before any error was looked at (but for the one point said below) and the same for every picture:", "",
           "- The strip reads 50 rows (the most a strip reads) centred on the camera's picture within the "
           "file; the table gives the rows read, counted from 0. Rows the other program drew white across "
           "the picture are read too: they add a constant.",
           "- The starting scale is the rough one read off the picture's own axis or text.",
           "- Used are the atomic lines the identification finds. Not used: the fluorescent lamp's phosphor "
           "bands (Tb 487.7, 543.5; Eu 587.6, 611.6, 631: bands, not lines), and unresolved pairs the "
           "identification names as one line (Na 568.26/568.82, Na 615.42/616.07, Na D): those are only "
           "checked, against the pair's intensity-weighted wavelength (Na 568.63, 615.86 nm, the weights "
           "being LS-coupling line strengths of an optically thin source; Na D at 589.30 nm).",
           "- Sorted by wavelength, the first, the last and every second line from the first (1st, 3rd, "
           "5th ...) calibrate; the others (2nd, 4th ...) are checked. So checks are interpolated, never "
           "extrapolated. A picture with fewer than four atomic lines cannot be checked this way: a "
           "camera's scale is curved, and three lines can fit a curve or check a straight line, not both "
           "(its row says so, with what the straight line through two of them gives for the third).",
           "- The order of the fit is the one the program chooses by leave-one-out (the lowest leave-one-out "
           "RMS; a higher order only when it is at least 20 % lower) over all the lines used, as a user "
           "calibrating with all of them gets it; the calibration lines of the split are fitted with it. "
           "This one point was changed after a first run: there the order was chosen over the calibration "
           "lines alone, which, three or four of them, cannot tell a curve from a straight line (the "
           "fluorescent lamp's check lines were then 0.5 nm off on a straight line).",
           "- Leave-one-out: `orvex calibrate --lines` through all used lines; each is predicted by a fit of "
           "the same order through the others (`loo_rms_nm`, `loo_worst_nm`).",
           "- Lines whose core is clipped (saturated) are used like the others; the program centres them "
           "between their half-height crossings. They are named in the table.", "",
           "Target where the lines are resolved: at most 0.3 nm RMS and 0.6 nm worst, on the check lines and "
           "by leave-one-out.", "",
           "| picture | rows read | lamp | atomic lines found (nm) | calibrate with | order | fit RMS nm | checked | "
           "RMS nm | worst nm | leave-one-out RMS / worst nm | target |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    detail, outside, blend_rows = [], [], []
    verdicts = []
    for r in results:
        p = r["picture"]
        if "usable" not in r:
            md.append("| %s | | %s | refused: %s | | | | | | | missed |" % (p.name, p.lamp, r["refused"]))
            continue
        errs = [got - true for _, true, got in r["errors"] if got is not None]
        n = len(r["errors"])
        rms = math.sqrt(sum(e * e for e in errs) / len(errs)) if errs else None
        worst = max((abs(e) for e in errs), default=None)
        loo_rms, loo_worst = r.get("loo") or (None, None)
        ok = (n > 0 and len(errs) == n and rms <= 0.3 and worst <= 0.6 and loo_rms is not None
              and loo_rms <= 0.3 and loo_worst <= 0.6)
        sat = ("; saturated: " + ", ".join("%g" % s for s in r["saturated"])) if r["saturated"] else ""
        md.append("| %s | %d-%d | %s | %s%s | %s | %s | %s | %d%s | %s | %s | %s / %s | %s |" % (
            p.name, r["rows"][0], r["rows"][1], p.lamp, ", ".join("%g" % u for u in r["usable"]), sat,
            ", ".join("%g" % u for u in r["calib"]), r["order"], r.get("fit_rms", "-"), n,
            "" if len(errs) == n else " (%d not read)" % (n - len(errs)), fmt(rms), fmt(worst),
            fmt(loo_rms), fmt(loo_worst), "met" if ok else ("too few lines to check a curved scale"
                                                            if len(r["usable"]) < 4 else "missed")))
        verdicts.append("%s: %s" % (p.name, "met" if ok else "too few lines" if len(r["usable"]) < 4 else "missed"))
        for name, true, got in r["errors"]:
            detail.append((p.name, name, true, got))
        for name, true, got in r["outside"]:
            outside.append((p.name, name, true, got))
        for name, true, got in r.get("blend_checks", []):
            blend_rows.append((p.name, name, true, got))
    md += ["", "| picture | line checked | true nm | ORVEX nm | error nm |", "|---|---|---|---|---|"]
    for name, line, true, got in detail:
        md.append("| %s | %s | %.4f | %s | %s |" % (name, line, true, fmt(got, 2),
                                                   "-" if got is None else "%+.2f" % (got - true)))
    if outside:
        md += ["", "Outside the calibrated range (extrapolated; not counted):", "",
               "| picture | line | true nm | ORVEX nm | error nm |", "|---|---|---|---|---|"]
        for name, line, true, got in outside:
            md.append("| %s | %s | %.4f | %s | %s |" % (name, line, true, fmt(got, 2),
                                                       "-" if got is None else "%+.2f" % (got - true)))
    if blend_rows:
        md += ["", "Unresolved pairs (blends), never calibrated with and not counted: against the pair's "
               "intensity-weighted wavelength where it is known (Na), else against the wavelength the "
               "identification names it by:", "",
               "| picture | blend | nm | ORVEX nm | error nm |", "|---|---|---|---|---|"]
        for name, line, true, got in blend_rows:
            md.append("| %s | %s | %.4f | %s | %s |" % (name, line, true, fmt(got, 2),
                                                       "-" if got is None else "%+.2f" % (got - true)))
    md += ["", "Not calibrated or checked here:", ""]
    for name, why in NOT_CHECKED:
        md.append("- %s: %s." % (name, why))

    right = [c for c in cases if c["right"]]
    wrong = [c for c in cases if not c["right"]]
    accepted = [c for c in right if c["code"] == 0]
    wrong_pairs = [c for c in accepted if c["bad"]]
    wrong_accepted = [c for c in wrong if c["code"] == 0]
    md += ["", "## Identification", "",
           "Every picture above, each strip it allows (its 3 rows, 10 rows, the 50 rows of the accuracy table, "
           "and those 50 rows of the picture sheared so that an upright line tilts by 3 columns across the "
           "strip) and each starting scale in the configuration (none: Low_nm = High_nm; 10 nm off either "
           "way; 30 nm off with a dispersion 10 % too high or too low), `orvex calibrate` with the right lamp "
           "and with wrong ones. A pair is wrong when a fit through lines read off the picture by hand puts "
           "its column more than 1.2 nm (at least a column) from the wavelength given to it (2 nm or 1.5 "
           "columns for a phosphor band or a blend). Which pictures chose the thresholds and which only "
           "check them is in the first table's notes below.", "",
           "- Right lamp: %d cases, %d accepted (%.0f %%), %d exited 0 with a wrong pair." % (
               len(right), len(accepted), 100.0 * len(accepted) / max(1, len(right)), len(wrong_pairs)),
           "- Wrong lamps: %d cases, %d accepted." % (len(wrong), len(wrong_accepted)), ""]
    for p in PICTURES:
        md.append("- %s: %s." % (p.name, p.note))
    md += ["", "| picture | strip | start | lamp | exit | result |", "|---|---|---|---|---|---|"]
    for c in cases:
        if c["code"] == 0:
            res = "%d pairs" % c["pairs"] + (", WRONG: " + "; ".join(c["bad"]) if c["bad"] else "")
        else:
            res = "refused: " + c["why"].replace("|", "/")
        md.append("| %s | %s | %s | %s%s | %d | %s |" % (c["picture"], c["strip"], c["start"], c["lamp"],
                                                        "" if c["right"] else " (wrong)", c["code"], res))
    with open(OUT, "w") as f:
        f.write("\n".join(md) + "\n")
    print("\n".join(verdicts))
    print("right lamp: %d/%d accepted, %d with a wrong pair; wrong lamps: %d/%d accepted" % (
        len(accepted), len(right), len(wrong_pairs), len(wrong_accepted), len(wrong)))
    print("written to " + OUT)


main()
