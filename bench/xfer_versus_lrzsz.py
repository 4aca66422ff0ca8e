#!/usr/bin/env python3
"""korvelt_xfer against lrzsz's sz and rz: a timed ZMODEM transfer of one file over a pair
of pipes, a socket pair or a pty, with MB/s of the whole run, CPU seconds of each side and
the speed against sz | rz on the same line.

usage: xfer_versus_lrzsz.py KORVELT_XFER [--size MB] [--runs N] [--lines pipes,socketpair,pty]

Each case pairs a sender with a receiver; the figures are the median of N runs, taken in turns
(the machine may be busy), and the received file is compared with the sent one."""

import argparse
import filecmp
import os
import pty
import socket
import subprocess
import sys
import tempfile
import time
import tty


def connect(line):
    """Two (read, write) descriptor pairs joined as the named kind of line."""
    if line == "pipes":
        b_from_a, a_to_b = os.pipe()
        a_from_b, b_to_a = os.pipe()
        return (a_from_b, a_to_b), (b_from_a, b_to_a), [a_to_b, b_from_a, b_to_a, a_from_b]
    if line == "socketpair":
        a, b = socket.socketpair()
        fa, fb = a.detach(), b.detach()
        return (fa, fa), (fb, fb), [fa, fb]
    if line == "pty":
        master, slave = pty.openpty()
        tty.setraw(slave)
        tty.setraw(master)
        return (master, master), (slave, slave), [master, slave]
    raise ValueError(line)


def run_case(sender, receiver, line, source_dir, target_dir, name):
    first, second, fds = connect(line)
    for entry in os.listdir(target_dir):
        os.unlink(os.path.join(target_dir, entry))
    start = time.monotonic()
    # The sender reads the first pair's input and writes its output; the receiver the other.
    procs = []
    for command, (read_fd, write_fd), cwd in ((sender, first, source_dir), (receiver, second, target_dir)):
        procs.append(subprocess.Popen(command, stdin=read_fd, stdout=write_fd, stderr=subprocess.DEVNULL, cwd=cwd))
    for fd in fds:
        os.close(fd)
    cpu = {}
    statuses = {}
    pending = {proc.pid: label for proc, label in zip(procs, ("sender", "receiver"))}
    deadline = start + 300
    while pending:
        pid, status, usage = os.wait4(-1, 0)
        if pid in pending:
            cpu[pending[pid]] = usage.ru_utime + usage.ru_stime
            statuses[pending.pop(pid)] = status
        if time.monotonic() > deadline:
            break
    elapsed = time.monotonic() - start
    intact = filecmp.cmp(os.path.join(source_dir, name), os.path.join(target_dir, name), shallow=False) \
        if os.path.exists(os.path.join(target_dir, name)) else False
    return elapsed, cpu.get("sender", 0.0), cpu.get("receiver", 0.0), intact


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("xfer")
    parser.add_argument("--size", type=int, default=16, help="file size in MB")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--lines", default="pipes,socketpair,pty")
    parser.add_argument("--subpacket8k", action="store_true", help="sz -8 and korvelt_xfer -8")
    args = parser.parse_args()
    eight = ["-8"] if args.subpacket8k else []
    xfer = os.path.abspath(args.xfer)  # the cases run in their own directories
    kit_send = [xfer] + eight + ["send", "big"]
    kit_receive = [xfer, "-n", "receive"]
    sz = ["sz", "-q", "-b"] + eight + ["big"]
    rz = ["rz", "-q", "-y", "-b"]
    cases = [
        ("sz  -> rz ", sz, rz),
        ("kit -> rz ", kit_send, rz),
        ("sz  -> kit", sz, kit_receive),
        ("kit -> kit", kit_send, kit_receive),
    ]
    with tempfile.TemporaryDirectory() as work:
        source_dir = os.path.join(work, "snd")
        target_dir = os.path.join(work, "rcv")
        os.mkdir(source_dir)
        os.mkdir(target_dir)
        size = args.size * 1024 * 1024
        with open(os.path.join(source_dir, "big"), "wb") as out:
            out.write(os.urandom(size))
        print(f"{args.size} MB of random bytes, median of {args.runs} runs (best in brackets)"
              f"{' (8 KB subpackets)' if eight else ''}")
        print(f"{'line':<11}{'case':<12}{'MB/s':>8}{'wall s':>8}{'(best)':>8}{'send cpu':>10}{'recv cpu':>10}"
              f"{'x lrzsz':>9}  intact")
        for line in args.lines.split(","):
            # Runs of the cases take turns, so that a busy spell of the machine hits them alike.
            runs = {label: [] for label, _, _ in cases}
            for _ in range(args.runs):
                for label, sender, receiver in cases:
                    runs[label].append(run_case(sender, receiver, line, source_dir, target_dir, "big"))
            medians = {label: sorted(runs[label], key=lambda run: run[0])[(len(runs[label]) - 1) // 2]
                       for label, _, _ in cases}
            for label, _, _ in cases:
                median = medians[label]
                best = min(run[0] for run in runs[label])
                intact = all(run[3] for run in runs[label])
                # Against sz | rz on the same line: above 1 is faster than lrzsz with the same peer.
                versus = medians[cases[0][0]][0] / median[0]
                print(f"{line:<11}{label:<12}{size / 1e6 / median[0]:>8.1f}{median[0]:>8.3f}{best:>8.3f}"
                      f"{median[1]:>10.3f}{median[2]:>10.3f}{versus:>9.2f}  {'yes' if intact else 'NO'}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
