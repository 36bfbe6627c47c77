#!/usr/bin/env python3
"""Writes the seed scripts of the wheelbase_reply fuzz target into fuzz/corpus/wheelbase_reply/.

Each seed is a session in the script form WheelBaseReplyFuzzer.cpp reads: a flags byte, a page
byte, then steps. The replies are written by hand from the wheel base's record layouts (packed,
little-endian), 63 data bytes each as the device sends them behind the report identifier.

    fuzz/make_wheelbase_reply_seeds.py        (run from anywhere; rewrites the seeds)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "wheelbase_reply")

# Flags of the header and of step 4.
CONNECTING, GENERAL, DIAGNOSTICS, ANIMATE, JSON, CAPTURE, RAW, INTF2 = (1 << i for i in range(8))
# Pages.
PG_NONE, PG_BASE, PG_HARDWARE, PG_SHIFTER, PG_DEBUG = 0, 1, 2, 3, 4
REPORT_LENGTH = 63


def padded(data, length=REPORT_LENGTH):
    return bytes(data) + bytes(max(0, length - len(data)))


def report(data, pend=None, report_id=0x41, intf2=False, straight=False, as_reply=True, pad=True):
    """Step 0: one report, through the router unless straight."""
    if pad:
        data = padded(data)
    op = 0x00
    if pend is not None:
        op |= 0x10
    if intf2:
        op |= 0x20
    if straight:
        op |= 0x40
        if as_reply:
            op |= 0x80
    return bytes([op, pend or 0, report_id, len(data)]) + bytes(data)


def clock(ms):
    return bytes([0x01, min(255, ms // 20)])


SAVE_CLICK = bytes([0x02])
NEW_CONNECTION = bytes([0x03])
LOAD_BUTTON = bytes([0x06])
SUSPEND = bytes([0x07])
DATA_DEVICE = bytes([0x09])
UNPLUG = bytes([0x0A])


def in_wait(steps):
    """Step 11: steps that run inside the next message-pumping wait."""
    assert len(steps) <= 255
    return bytes([0x0B, len(steps)]) + steps


def flags(value):
    return bytes([0x04, value])


def page(value):
    return bytes([0x05, value])


def profile(index):
    return bytes([0x08, index])


# Payloads.
VERSION = bytes([1, 0, 1, 13])
OLD_VERSION = bytes([0, 5, 0, 1])


def base_config(angle=720):
    return (struct.pack("<ff", 0.5, 1.0) +
            struct.pack("<7H", angle, 2000, 100, 0, 300, 400, 500) +
            struct.pack("<H", 5099) + struct.pack("<11H", *([10000] * 11)) +
            bytes([0]) + struct.pack("<H", 8000) + bytes([1]))


USER_EFFECTS = struct.pack("<12H", 10000, 5000, 9000, 4000, 8000, 3000, 7000, 2000, 0, 10000, 10000, 10000) + \
    bytes([1, 0, 1, 0])
JOYSTICK = struct.pack("<12i", -100000, 100000, 0, 30000, 0, 0, 0, 65535, 0, 0, 0, 0)
MOTOR = (bytes([1]) + struct.pack("<H", 16800) + bytes([0, 1, 0]) + struct.pack("<I", 4096) +
         bytes([0, 1]) + struct.pack("<fff", 30.0, 10.0, 1.0) + struct.pack("<I", 1) +
         struct.pack("<H", 2500) + bytes([1]) + struct.pack("<H", 9999))
GENERAL_CONFIG = struct.pack("<f", 1.5) + bytes([1, 0])
ENCODER = struct.pack("<ii", 1234, 65536) + struct.pack("<3f", float("nan"), 300.0, 12.5) + \
    struct.pack("<4i", 10, -10, 4096, 16384)
PWM = bytes([2]) + struct.pack("<H", 8400) + struct.pack("<h", 4999)
CALCULATED = struct.pack("<4f", 0.25, 0.5, 0.75, 1.0)


def biquad(filter_id):
    return bytes([filter_id]) + struct.pack("<i", 0) + struct.pack("<10f", 1, 2, 3, 4, 5, 150.0, 0.7071, 1, 0, 0)


FFB = struct.pack("<12f", *[0.5 * i for i in range(12)])


def input_report(x, axes=(0, 0, 0, 0, 0)):
    return report(bytes(4) + struct.pack("<i", x) + struct.pack("<5I", *axes), report_id=1, pad=False)


def reply(type_, id_, payload=b""):
    return report(bytes([type_, id_]) + payload)


SEEDS = {
    # A wheel base connects: two version requests, the first version reply loads the active
    # profile and asks for the joystick and motor settings; the six replies end the start-up.
    "startup.bin": bytes([CONNECTING | DIAGNOSTICS, PG_NONE]) + NEW_CONNECTION +
    reply(0, 224, VERSION) + reply(0, 224, VERSION) + reply(7, 254, bytes([6])) +
    reply(3, 227, base_config()) + reply(5, 228, USER_EFFECTS) + reply(4, 229) +
    reply(1, 225, JOYSTICK) + reply(2, 226, MOTOR) + clock(1000),
    # Old firmware: version 0.5.0.1, replies one byte later behind the second interface.
    "old-firmware.bin": bytes([CONNECTING | INTF2, PG_BASE]) + NEW_CONNECTION +
    report(bytes([0x00, 0, 224]) + OLD_VERSION, intf2=True) +
    report(bytes([0x00, 3, 227]) + base_config(), intf2=True) +
    report(bytes([0x00, 3, 227]) + base_config(), intf2=False),
    # The diagnostics page: input reports and the unsolicited diagnostics replies.
    "diagnostics.bin": bytes([DIAGNOSTICS | JSON | CAPTURE | RAW, PG_DEBUG]) +
    input_report(50000, (1, 2, 3, 4, 5)) + reply(0xA0, 255, ENCODER) + reply(0xA1, 255, PWM) +
    reply(0xAF, 255, CALCULATED) + reply(0xB0, 255, biquad(2)) + reply(0xB0, 255, biquad(7)) +
    reply(0xFE, 255, FFB) + input_report(-100000),
    # The wheel picture follows the input report on the Base page.
    "animation.bin": bytes([ANIMATE, PG_BASE]) + reply(3, 255, base_config(900)) +
    input_report(0) + input_report(100000) + input_report(-100000) + input_report(2**31 - 1) +
    input_report(-2**31) + page(PG_HARDWARE) + input_report(5000),
    # The Hardware page's Save: its reply waits for the save delay and restarts the wheel base;
    # a second save gets no reply and times out.
    "hardware-save.bin": bytes([0, PG_HARDWARE]) + SAVE_CLICK + clock(1000) + reply(7, 254, bytes([11])) +
    SAVE_CLICK + clock(5000) + reply(7, 254, bytes([11])),
    # The Preferences dialog waits for the general configuration on another page.
    "general-config.bin": bytes([GENERAL, PG_SHIFTER]) + report(bytes([6, 230]) + GENERAL_CONFIG, pend=230) +
    report(bytes([6, 230]) + GENERAL_CONFIG, pend=230),
    # Replies too short for their header or their type, unsolicited and not pending.
    "short-and-stray.bin": bytes([CONNECTING, PG_BASE]) + report(b"", pad=False) + report(b"\x03", pad=False) +
    report(bytes([3, 227]), pend=227, pad=False) + report(bytes([3, 227]) + base_config()[:20], pend=227, pad=False) +
    reply(3, 99, base_config()) + report(bytes(10), report_id=1, pad=False) + SUSPEND + reply(3, 255, base_config()) + SUSPEND,
    # The Load button on a device profile and on a user profile without files.
    "profile-load.bin": bytes([0, PG_BASE]) + profile(2) + LOAD_BUTTON + reply(7, 254, bytes([8])) +
    reply(3, 227, base_config()) + reply(5, 228, USER_EFFECTS) + reply(4, 229) + profile(4) + LOAD_BUTTON,
    # The second interface of old firmware appears (replies move one byte later); the wheel base
    # leaves the record while its save waits for the reply.
    "second-interface-and-unplug.bin": bytes([CONNECTING | DIAGNOSTICS, PG_HARDWARE]) + DATA_DEVICE +
    NEW_CONNECTION + report(bytes([0x00, 0, 224]) + VERSION) + DATA_DEVICE + SAVE_CLICK + UNPLUG +
    reply(7, 254, bytes([11])) + clock(4000) + UNPLUG + reply(1, 225, JOYSTICK),
    # Reports, a new connection and an unplug handled inside the wait that ends a hardware save.
    "inside-save-wait.bin": bytes([DIAGNOSTICS, PG_HARDWARE]) + SAVE_CLICK +
    in_wait(report(bytes([0xA0, 255]) + ENCODER, pad=False) + report(bytes([7, 254, 11]), pad=False) +
            NEW_CONNECTION + report(bytes([0, 224]) + VERSION, pad=False) + UNPLUG) +
    reply(7, 254, bytes([11])) + clock(5000),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
