#!/usr/bin/env python3
# Runs a sender and a receiver joined by a socket pair or a pair of pipes and prints the
# wall time, the bytes per second and the CPU seconds of each side.
#   transfer_pair.py socket|pipes BYTES RECEIVE_DIR -- SENDER... -- RECEIVER...
import os, resource, socket, subprocess, sys, time

def main():
    mode, size, receive_dir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rest = sys.argv[4:]
    split = [i for i, word in enumerate(rest) if word == "--"]
    sender, receiver = rest[split[0] + 1:split[1]], rest[split[1] + 1:]
    if mode == "socket":
        a, b = socket.socketpair()
        send_in = send_out = a.fileno()
        recv_in = recv_out = b.fileno()
        close = [a, b]
    else:
        to_receiver_r, to_receiver_w = os.pipe()
        to_sender_r, to_sender_w = os.pipe()
        send_in, send_out, recv_in, recv_out = to_sender_r, to_receiver_w, to_receiver_r, to_sender_w
        close = [to_receiver_r, to_receiver_w, to_sender_r, to_sender_w]
    null = subprocess.DEVNULL
    start = time.time()
    s = subprocess.Popen(sender, stdin=send_in, stdout=send_out, stderr=null)
    r = subprocess.Popen(receiver, stdin=recv_in, stdout=recv_out, stderr=null, cwd=receive_dir)
    for c in close:
        c.close() if hasattr(c, "close") else os.close(c)
    cpu = {}
    for name, p in (("sender", s), ("receiver", r)):
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        cpu[name] = usage.ru_utime + usage.ru_stime
    wall = time.time() - start
    print("%s over %s: %.2f s = %.1f MB/s, CPU sender %.2f s, receiver %.2f s, exit %d/%d" %
          (" to ".join([os.path.basename(sender[0]), os.path.basename(receiver[0])]), mode, wall, size / wall / 1e6,
           cpu["sender"], cpu["receiver"], s.returncode, r.returncode))

main()
