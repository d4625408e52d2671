#!/usr/bin/env python3
"""Reads files written by this program with standard Python readers:
configurations with configparser, a spectrum with the csv module."""
import configparser
import csv
import subprocess
import sys
import tempfile


def check_config(path):
    cp = configparser.ConfigParser(interpolation=None)  # raises on duplicates
    with open(path, encoding="utf-8") as f:
        cp.read_file(f)
    assert cp.sections() == ["Strip", "Program", "Camera", "CalTable", "Calibration"], cp.sections()
    # configparser matches keys without regard to case but not sections;
    # look sections up the way this program does.
    sec = {name.lower(): cp[name] for name in cp.sections()}
    assert int(sec["strip"]["WIDTH"]) == 717
    assert int(sec["strip"]["low_nm"]) == 401
    assert sec["camera"]["Name"] == "0 USB Camera: 100% HD"
    assert int(sec["camera"]["exposure"]) == -1000000000
    assert int(sec["program"]["VerticalZoom"]) == 1000
    assert sec["caltable"]["NM2"] == "424.5"
    assert sec["caltable"]["px3"] == ""
    # One key per column of the curve, and the strip edge it was made at.
    assert len(sec["calibration"]) == 642
    assert "StripLeft" in sec["calibration"]
    assert int(sec["calibration"]["PX639"]) == 850000000


def check_spectrum(path):
    with open(path, encoding="utf-8", newline="") as f:
        raw = f.read()
    assert "\r" not in raw and raw.endswith("\n")
    header = [l for l in raw.split("\n") if l.startswith(";")]
    assert header[1] == ";Resolution: \t1280\u00d7720", header[1]
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader((l for l in f if not l.startswith(";")), delimiter="\t"))
    assert len(rows) == 3000, len(rows)
    for c, row in enumerate(rows):
        assert len(row) == 8, row
        assert int(row[0]) == c
        assert abs(float(row[1]) - (350 + c * 0.25)) <= 0.005, row
        assert float(row[7]) == 1.5


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([writer, d], check=True)
        check_config(d + "/interop.cfg")
        check_config(d + "/bom.cfg")
        check_spectrum(d + "/interop.txt")
    print("configparser and csv read both files")


if __name__ == "__main__":
    main()
