#!/usr/bin/env python3
"""Prints what Python's zlib.compress(data, 9), the real tool's compression, makes of the test
inputs of compressed_size_test.cpp and of the images of simulator_test.cpp: the figures those
tests hold the simulated tool to. The generators here make the same bytes as the tests' own.

Usage: zlib_figures.py"""
import zlib

MASK = 0xFFFFFFFF


def noise(size, seed):
    out = bytearray(size)
    for i in range(size):
        seed = (seed * 1103515245 + 12345) & MASK
        out[i] = seed >> 24
    return bytes(out)


def words():
    vocabulary = ["flash", "image", "segment", "bootloader", "partition", "table", "chip",
                  "write", "offset", "the", "a", "of", "to", "and"]
    text, x = "", 12345
    while len(text) < 65536:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        if text:
            text += " "
        text += vocabulary[(x >> 16) % len(vocabulary)]
    return text[:65536].encode()


def image(chip_id, size, noisy):
    data = bytearray(noise(size, 7 + chip_id) if noisy else b"\x5a" * size)
    if not noisy:
        for i in range(0, size, 7):
            data[i] = ord("a") + i % 26
    data[0:24] = bytes([0xE9, 3, 2, 0x3F, 0xE4, 0x05, 0x08, 0x40, 0xEE, 0, 0, 0, chip_id,
                        0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 1])
    return bytes(data)


def partition_table():
    table = bytearray(b"\xff" * 3072)
    for i in range(6):
        table[32 * i] = 0xAA
        table[32 * i + 1] = 0x50
    return bytes(table)


def padded(data):  # the tool pads each image to a multiple of four bytes with 0xFF
    return data + b"\xff" * ((4 - len(data) % 4) % 4)


def main():
    print(f"zlib {zlib.ZLIB_RUNTIME_VERSION}")
    some_noise = noise(65536, 1)
    inputs = [("empty", b""), ("zeros", bytes(65536)), ("noise", some_noise),
              ("repeats", some_noise[:4096] * 16), ("words", words()),
              ("s3_boot.bin", padded(image(9, 15104, False))),
              ("s3_firm.bin", padded(image(9, 100000, True))),
              ("c2_boot.bin", padded(image(0, 17568, False))),
              ("c2_firm.bin", padded(image(0, 70001, True))),
              ("partitions.bin", padded(partition_table()))]
    for name, data in inputs:
        print(f"{name}: {len(data)} bytes to {len(zlib.compress(data, 9))}")


if __name__ == "__main__":
    main()
