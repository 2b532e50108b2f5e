#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzing harnesses into tests/fuzz/corpus/.

Seeds are what the panel meets in use: answers of each model of the model
table with correct CRCs, trigger frames, the settings, parameter and hardware
info files in the form the panel's INI writer gives them. The corpus folders
are checked in; run this again after changing it (regression seeds kept by
hand, named regression-*, are left alone).

    tests/fuzz/make_seeds.py
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def crc8(data, crc=0xAA):
    # Dallas/Maxim CRC-8, reflected polynomial 0x8C, started from 0xAA.
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc


def wire_frame(command, argument, data=b""):
    """A frame as it goes on the wire."""
    data_crc = crc8(data) if data else 0xAA
    header = struct.pack("<BBHHB", 0x55, command, argument, len(data), data_crc)
    return header + bytes([crc8(header)]) + data


def record(kind, argument, data=b"", length=None):
    """A frame record of fuzz_link.h: the harness gives it its CRCs."""
    return struct.pack("<BHH", kind, argument, len(data) if length is None else length) + data


# Kinds of a frame record.
OWN, ERROR, TRIGGER = 0, 1, 2


def other(command):
    """Kind of a frame of another command than the request's (1 to 8)."""
    assert 1 <= command <= 8
    return 3 | ((command - 1) << 2)


BAD_HEADER_CRC, BAD_DATA_CRC, BAD_SYNC = 0x20, 0x40, 0x80

# type code, order number, pixels, video code, model name of the firmware text
MODELS = [
    (205310, 120, 2048, 1024, "DURAX-TB-12"),
    (205318, 612213, 2048, 256, "DURAX-TB-16"),
    (205318, 612284, 2048, 1024, "DURAX-TB-16"),
    (508142, 250, 4096, 1024, "DURAX-TB-25"),
    (508142, 350, 4096, 256, "DURAX-TB-35"),
    (508150, 80, 8192, 1024, "DURAX-TB-8"),
    (508163, 612138, 4096, 256, "DURAX-TB-6"),
    (508163, 617046, 3584, 1024, "DURAX-TB-6"),
    (508227, 612125, 12288, 1024, "DURAX-TB-100"),
    (508264, 612252, 9216, 1024, "DURAX-TB-75"),
    (508291, 612104, 6144, 1024, "DURAX-TB-50"),
    (508291, 610020, 6144, 256, "DURAX-TB-50"),
    (508506, 612231, 16384, 1024, "DURAX-TB-28"),
    (508506, 615130, 16384, 1024, "VRN12-28"),
]


def hardware_info(type_code, order, pixels, video, serial=4321, version=403):
    info = struct.pack("<IIhhhhHHh", type_code, order, serial, version, 0, pixels, 1, pixels & 0xFFFF, video)
    return info + bytes(32 - len(info))


def firmware_text(name, version=403, serial=4321, size=72):
    major, minor = divmod(version, 100)
    text = f"{name}.V{major}.{minor:02d} FW-V{major}.{minor:02d} SN{serial} 28-NOV-2016".encode()
    return text + bytes(max(0, size - len(text)))


START_PARAMETERS = [500, 1, 1, 1, 1, 1024, 512, 100, 100, 1, 0, 0, 0, 1, 0, 40, 70, 0, 4] + [0] * 8
PARAMETER_NAMES = [
    "Power", "Power-Mode", "Polarity", "Eval-Mode", "Eval-Begin", "Eval-End",
    "Teach-Value", "Upper-Tolerance", "Lower-Tolerance", "Average", "Ext.IN0-Trigg-Mode",
    "Analog-Out-Mode", "CCD-Operation-Mode", "Hardware-Mode", "Video-Thd-Mode",
    "Video-Thd-Fix", "Video-Thd-Auto", "RS-232-Mode", "RS-232-Baudrate", "Filter-Type",
    "Analog-Zoom-Mode", "Int.Trigger-Mode", "Trigger-Pixel", "Digital-Out-Mode",
    "Ext.IN1-Trigg-Mode", "Para25", "Para26"]


def parameter_bytes(words):
    return struct.pack("<27H", *words)


def measurement(left=2875, right=3422, edges=2, um=4342, teach=512):
    value = right - left
    return struct.pack("<HHHHIHHHHHHHHIHH", left, right, value, edges, um, teach, 1000, 980, value + 20,
                       value - 20, 1, 0, 12, 1250, 0, 400)


def calibration_record(order=612104, serial=4321, slope=7.938, range_um=48768):
    return struct.pack("<IHHHHiii", order, serial, 1, 2048, 0, int(slope * 16384), 0, range_um)


def video_block():
    return b"".join(struct.pack("<H", min(1023, 100 + (i * 7) % 900)) for i in range(256))


def hardware_block(model):
    block = hardware_info(*model[:4]) + firmware_text(model[4]) + parameter_bytes(START_PARAMETERS)
    block += calibration_record(model[1])
    word = 0
    while len(block) < 512:
        block += struct.pack("<H", (word * 0x0101 ^ 4321) & 0xFFFF)
        word += 1
    return block


# ---- INI files in the form the panel's writer gives them ----

def escaped(text):
    out = ""
    for ch in text:
        c = ord(ch)
        if ch == '"':
            out += '\\"'
        elif ch == "\\":
            out += "\\\\"
        elif ch == "\r":
            out += "\\r"
        elif ch == "\n":
            out += "\\n"
        elif ch == "\t":
            out += "\\t"
        elif c < 0x20 or c == 0x7F:
            out += f"\\x{c:02X}"
        else:
            out += ch
    return out


def ini_file(sections):
    """sections: [(name, [(key, value)])]; str values are quoted texts, ints numbers."""
    out = ""
    for name, items in sections:
        out += f"[{name}]\r\n"
        for key, value in items:
            if isinstance(value, int):
                out += f"{key} = {value}\r\n"
                continue
            quoted = escaped(value)
            if len(quoted) <= 80:
                out += f'{key} = "{quoted}"\r\n'
                continue
            pieces, piece = [], ""
            for ch in value:
                token = escaped(ch)
                if len(piece) + len(token) > 80:
                    pieces.append(piece)
                    piece = ""
                piece += token
            pieces.append(piece)
            for n, p in enumerate(pieces, 1):
                out += f'{key} Line{n:04d} = "{p}"\r\n'
        out += "\r\n"
    return out.encode("latin-1")


def settings_file(comm_type=0, port=1, baud=4, address="", tcp_port="5000", addresses=(), com_ports=(),
                  service=23235, maximized=0, mm=0, max_min=1):
    sections = [
        ("CONNECTION", [("COMM TYPE", comm_type), ("RS232 PORT", port), ("RS232 BAUDRATE", baud),
                        ("IP ADDRESS", address), ("PORT NUMBER", tcp_port)]),
        ("IP ADDRESSES", [("LIST ITEMS", len(addresses))] +
         [(f"IP ADDR {i}", a) for i, a in enumerate(addresses, 1)]),
        ("APPLICATION", [("Panel max", maximized), ("Panel pos. x", 0), ("Panel pos. y", 0),
                         ("Panel width ", 780), ("Panel height", 548), ("GUI mmButtonState", mm),
                         ("MAX/MIN State", max_min)]),
    ]
    if com_ports:
        sections.append(("COM PORTS", [(f"COM{n}", path) for n, path in com_ports]))
    sections.append(("SERVICE", [("SERVICE CODE", service)]))
    return ini_file(sections)


def parameter_file(words=START_PARAMETERS, order=612104, serial=4321, slope=130056, offset=0, range_um=48768):
    return ini_file([
        ("PARAMETER", list(zip(PARAMETER_NAMES, words))),
        ("CALIBDATA", [("HW-TYPE:", order), ("SER-NO:", serial), ("XF-DIVISOR:", 1), ("XF-SIZE: ", 2048),
                       ("UM-OFFSET:", offset), ("UMSLOPE_x16384", slope), ("UM-RANGE:", range_um)]),
    ])


def hardware_info_file(model):
    data = "".join(f"{w:04x}" for w in struct.unpack("<256H", hardware_block(model)))
    return ini_file([
        ("GENERAL INFO", [("FILE TYPE:    ", "Hardware Initial File"),
                          ("RIDAD VERSION:", "DURAX-TB-Ridad Build: V4.0.5  28/Nov/2016"),
                          ("FIRMWARE VERSION:", firmware_text(model[4]).rstrip(b"\0").decode())]),
        ("HARDWARE INFO", [("DATA", data)]),
    ])


# ---- the corpora ----

REQUESTS = ["echo", "firmware", "hardware-info", "parameters-ram", "parameters-eeprom", "teach", "measurement",
            "video", "threshold-curve", "calibration-record", "calibration-page", "hardware-block",
            "reset-outputs", "store-parameters", "calibration-save", "baudrate", "threshold-eeprom"]
COMMANDS = [5, 7, 10, 2, 4, 6, 8, 9, 9, 24, 24, 194, 11, 1, 12, 190, 14]


def answers():
    seeds = {}
    ok = {
        "echo": (4321, b""),
        "firmware": (4321, firmware_text("DURAX-TB-50")),
        "hardware-info": (0, hardware_info(*MODELS[10][:4])),
        "parameters-ram": (0, parameter_bytes(START_PARAMETERS)),
        "parameters-eeprom": (0, parameter_bytes(START_PARAMETERS)),
        "teach": (0, struct.pack("<H", 700)),
        "measurement": (0, measurement()),
        "video": (0, video_block()),
        "threshold-curve": (1, bytes(512)),
        "calibration-record": (0x1100, calibration_record()),
        "calibration-page": (0x1100, calibration_record() + b"\xff" * 488),
        "hardware-block": (0, hardware_block(MODELS[10])),
    }
    for i, name in enumerate(REQUESTS):
        argument, data = ok.get(name, (0, b""))
        seeds[f"{name}-answer"] = bytes([i, 1]) + record(OWN, argument, data)
        # The same answer as raw wire bytes, for mutations of the bytes themselves.
        seeds[f"{name}-wire"] = bytes([i, 0]) + wire_frame(COMMANDS[i], argument, data)
    m = REQUESTS.index("measurement")
    seeds["measurement-error-1"] = bytes([m, 1]) + record(ERROR, 1)
    seeds["measurement-error-2"] = bytes([m, 1]) + record(ERROR, 2)
    seeds["measurement-short"] = bytes([m, 1]) + record(OWN, 0, measurement()[:12])
    seeds["measurement-cut-off"] = bytes([m, 1]) + record(OWN, 0, measurement()[:20], length=36)
    seeds["measurement-bad-data-crc"] = bytes([m, 1]) + record(OWN | BAD_DATA_CRC, 0, measurement())
    seeds["measurement-bad-header-crc"] = bytes([m, 1]) + record(OWN | BAD_HEADER_CRC, 0, measurement())
    seeds["measurement-bad-sync"] = bytes([m, 1]) + record(OWN | BAD_SYNC, 0, measurement())
    seeds["measurement-line-error"] = bytes([m, 3]) + record(OWN, 0, measurement())
    seeds["measurement-too-long"] = bytes([m, 1]) + record(OWN, 0, b"", length=4089)
    seeds["measurement-after-late-answer"] = (bytes([m, 1]) + record(other(2), 0, parameter_bytes(START_PARAMETERS)) +
                                              record(OWN, 0, measurement()))
    seeds["measurement-after-triggers"] = (bytes([m, 1]) + record(TRIGGER, 0, measurement()[:12]) +
                                           record(TRIGGER, 1, measurement(3000, 3500)[:12]) +
                                           record(OWN, 0, measurement()))
    seeds["measurement-wire-split-garbage"] = (bytes([m, 0]) + b"\x00\x55\x12" +
                                               wire_frame(8, 0, measurement()))
    f = REQUESTS.index("firmware")
    seeds["firmware-longer"] = bytes([f, 1]) + record(OWN, 4321, firmware_text("DURAX-TB-100", size=100))
    seeds["firmware-short"] = bytes([f, 1]) + record(OWN, 4321, firmware_text("DURAX-TB-8")[:30])
    return seeds


def trigger_frames():
    samples = [measurement(2800 + 13 * i, 3400 + 7 * i)[:12] for i in range(6)]
    seeds = {}
    seeds["six-triggers-at-once"] = bytes([1, 0]) + b"".join(record(TRIGGER, i, s) for i, s in enumerate(samples))
    seeds["six-triggers-in-bytes"] = bytes([1, 1]) + b"".join(record(TRIGGER, i, s) for i, s in enumerate(samples))
    seeds["triggers-in-chunks-of-7"] = bytes([1, 7]) + b"".join(record(TRIGGER, 0, s) for s in samples)
    seeds["triggers-taken-at-end"] = bytes([3, 20]) + b"".join(record(TRIGGER, 0, s) for s in samples)
    seeds["trigger-and-late-answer"] = bytes([1, 0]) + record(TRIGGER, 0, samples[0]) + \
        record(other(8), 0, measurement()) + record(TRIGGER, 0, samples[1])
    seeds["trigger-bad-data-crc"] = bytes([1, 0]) + record(TRIGGER | BAD_DATA_CRC, 0, samples[0]) + \
        record(TRIGGER, 0, samples[1])
    seeds["trigger-bad-header"] = bytes([1, 5]) + record(TRIGGER | BAD_HEADER_CRC, 0, samples[0]) + \
        record(TRIGGER, 0, samples[1])
    seeds["trigger-cut-off"] = bytes([1, 0]) + record(TRIGGER, 0, samples[0]) + record(TRIGGER, 0, samples[1][:5], 12)
    seeds["trigger-empty-and-long"] = bytes([1, 0]) + record(TRIGGER, 0) + record(TRIGGER, 0, measurement())
    wire = b"".join(wire_frame(18, 0, s) for s in samples)
    seeds["wire-triggers"] = bytes([0, 0]) + wire
    seeds["wire-triggers-after-noise"] = bytes([0, 3]) + b"\xff\x55\x00\x12" + wire
    return seeds


def ini():
    seeds = {
        "settings-tcp": settings_file(1, 3, 2, "127.0.0.1", "5000", ["127.0.0.1", "192.168.0.17"]),
        "parameters": parameter_file(),
        "hardware-info": hardware_info_file(MODELS[10]),
        "comments-lf-bom": b"\xef\xbb\xbf; written by hand\n[CONNECTION]\n  COMM TYPE=1 \n; RS232 PORT = 9\n"
                           b"IP ADDRESS = \"host \\\"a\\\" \\x7F\"\n\n[connection]\nport number = 5001\n",
        "broken-lines": b"key before any section = 1\r\n[BROKEN\r\nA = 1\r\n[]\r\nB = 2\r\n[OK]\r\nnot a pair\r\n"
                        b"C = \"no closing quote\r\nD = -2147483648\r\nE = 2147483648\r\nF = + 12\r\n",
        "split-text": ini_file([("GENERAL INFO", [("FIRMWARE VERSION:", "x" * 200 + "\t\"\\\xb5")])]),
    }
    return seeds


def settings():
    return {
        "defaults": settings_file(),
        "tcp-with-addresses": settings_file(1, 3, 2, "192.168.0.17", "5000",
                                            ["192.168.0.17", "10.0.0.2", "sensor-hall-3.local"]),
        "com-port-map": settings_file(0, 5, 3, com_ports=[(3, "/dev/ttyUSB0"),
                                                          (4, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"),
                                                          (5, "/dev/pts/7")]),
        "maximized-mm": settings_file(1, 1, 4, "127.0.0.1", "5000", ["127.0.0.1"], maximized=1, mm=1, max_min=0),
        "service-code": settings_file(service=4711),
        "out-of-range": ini_file([("CONNECTION", [("COMM TYPE", 7), ("RS232 PORT", 0), ("RS232 BAUDRATE", 9),
                                                  ("PORT NUMBER", "port")]),
                                  ("IP ADDRESSES", [("LIST ITEMS", 99), ("IP ADDR 1", "a"), ("IP ADDR 11", "b")]),
                                  ("APPLICATION", [("Panel width ", -5), ("Panel height", 100000)]),
                                  ("SERVICE", [("SERVICE CODE", 70000)])]),
        "long-device-path": settings_file(com_ports=[(1, "/dev/" + "d" * 300)]),
        "empty": b"",
    }


def parameter_files():
    words = list(START_PARAMETERS)
    words[PARAMETER_NAMES.index("Video-Thd-Mode")] = 1
    wild = [65535, 2, 7, 9, 7000, 0, 8000, 0, 0, 5000, 9, 9, 9, 9, 9, 2000, 3, 9, 9, 99, 9, 9, 9000, 9, 9, 1, 2]
    return {
        "start-values": parameter_file(),
        "auto-track": parameter_file(words),
        "out-of-range": parameter_file(wild, order=0xFFFFFFFF, serial=70000, slope=-1, offset=-2147483648,
                                       range_um=2147483647),
        "calibration-only": ini_file([("CALIBDATA", [("HW-TYPE:", -1), ("UMSLOPE_x16384", 28672)])]),
        "not-numbers": ini_file([("PARAMETER", [("Power", "500"), ("Eval-End", 0), ("Teach-Value", "x")])]),
    }


def firmware_texts():
    seeds = {}
    for type_code, order, pixels, video, name in MODELS:
        seeds[f"{name}-{order}"] = firmware_text(name)
    seeds["DURAX-TB-50-version-3"] = firmware_text("DURAX-TB-50", version=310)
    seeds["DURAX-LT"] = firmware_text("DURAX-LT-20")
    seeds["DURAX-RL"] = firmware_text("DURAX-RL-40")
    seeds["CHROMAX"] = firmware_text("CHROMAX-1")
    seeds["no-zero-in-72"] = firmware_text("DURAX-TB-50", size=0)[:72].ljust(72, b"#")
    seeds["no-dots"] = b"DURAX TB 50  FW 4 03".ljust(72, b"\0")
    seeds["runs-of-delimiters"] = b"..DURAX-TB-50...V4..03    FW-V4.03   SN1".ljust(72, b"\0")
    seeds["short"] = b"DURAX-TB"
    return seeds


def hardware_models():
    seeds = {}
    for model in MODELS:
        seeds[f"{model[0]}-{model[1]}"] = hardware_info(*model[:4])
    seeds["unknown-type"] = hardware_info(123456, 612104, 6144, 1024)
    seeds["unknown-order"] = hardware_info(508291, 999999, 6144, 1024)
    seeds["odd-pixels-old-firmware"] = hardware_info(508163, 612206, 5000, 512, version=399)
    seeds["negative-pixels-new-firmware"] = hardware_info(508506, 612231, -3, 1024, version=410)
    seeds["short-answer"] = hardware_info(*MODELS[3][:4])[:10]
    seeds["swap-50-for-28"] = hardware_info(*MODELS[10][:4]) + hardware_info(*MODELS[12][:4])
    seeds["swap-unknown-for-12"] = hardware_info(1, 2, 256, 256) + hardware_info(*MODELS[0][:4])
    return seeds


def live_display():
    RUN, VIDEO, MM, ZOOM, RAW = 0, 1, 2, 4, 8
    slope = struct.pack("<i", int(7.938 * 16384))
    frames = b"".join(measurement(2800 + 40 * i, 3400 + 25 * i, um=4342 + 300 * i) for i in range(5))
    auto_track = list(START_PARAMETERS)
    auto_track[PARAMETER_NAMES.index("Video-Thd-Mode")] = 1
    centre = list(START_PARAMETERS)
    centre[PARAMETER_NAMES.index("Eval-Mode")] = 2
    centre[PARAMETER_NAMES.index("Analog-Out-Mode")] = 3
    centre[PARAMETER_NAMES.index("Hardware-Mode")] = 0
    centre[PARAMETER_NAMES.index("Int.Trigger-Mode")] = 1
    tc = list(START_PARAMETERS)
    tc[PARAMETER_NAMES.index("Video-Thd-Mode")] = 4
    start = parameter_bytes(START_PARAMETERS)
    return {
        "run-50": bytes([RUN, 13]) + start + slope + frames,
        "run-50-mm-zoom": bytes([RUN | MM | ZOOM, 13]) + start + slope + frames,
        "run-12-centre": bytes([RUN, 0]) + parameter_bytes(centre) + slope + frames,
        "run-28-short-frame": bytes([RUN | MM, 16]) + start + slope + frames[:50],
        "run-no-slope-no-cycle": bytes([RUN | MM, 5]) + start + bytes(4) + bytes(36) * 2,
        "video-50": bytes([VIDEO, 13]) + start + slope + (measurement() + video_block()) * 2,
        "video-6-auto-track-raw": bytes([VIDEO | RAW, 6]) + parameter_bytes(auto_track) + slope +
                                  measurement() + video_block(),
        "video-100-mm-tc": bytes([VIDEO | MM, 9]) + parameter_bytes(tc) + slope + measurement() + video_block(),
    }


def write(name, seeds):
    folder = os.path.join(CORPUS, name)
    os.makedirs(folder, exist_ok=True)
    for entry in os.listdir(folder):
        if not entry.startswith("regression-"):
            os.remove(os.path.join(folder, entry))
    for seed, data in seeds.items():
        with open(os.path.join(folder, seed), "wb") as f:
            f.write(data)
    print(f"{name}: {len(seeds)} seeds")


def main():
    write("answers", answers())
    write("trigger_frames", trigger_frames())
    write("ini", ini())
    write("settings", settings())
    write("parameter_file", parameter_files())
    write("firmware_text", firmware_texts())
    write("hardware_model", hardware_models())
    write("live_display", live_display())
    return 0


if __name__ == "__main__":
    sys.exit(main())
