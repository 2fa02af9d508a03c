"""Spearman's rank correlation with ties given their average rank: the
Pearson correlation of the two rank vectors (not the shortcut 1 - 6 sum d^2 /
(n (n^2 - 1)), which is exact only without ties)."""
import math


def average_ranks(values):
    """Ranks 1..n in ascending order; equal values share the mean of the
    ranks they span."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    ranks = [0.0] * len(values)
    start = 0
    while start < len(order):
        end = start
        while end + 1 < len(order) and values[order[end + 1]] == values[order[start]]:
            end += 1
        shared = (start + end) / 2 + 1
        for k in range(start, end + 1):
            ranks[order[k]] = shared
        start = end + 1
    return ranks


def pearson(xs, ys):
    """None where it is undefined: fewer than two points or a constant vector."""
    n = len(xs)
    if n < 2:
        return None
    mean_x = sum(xs) / n
    mean_y = sum(ys) / n
    cov = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys))
    var_x = sum((x - mean_x) ** 2 for x in xs)
    var_y = sum((y - mean_y) ** 2 for y in ys)
    if var_x == 0 or var_y == 0:
        return None
    return cov / math.sqrt(var_x * var_y)


def spearman(xs, ys):
    if len(xs) != len(ys):
        raise ValueError("spearman: %d values against %d" % (len(xs), len(ys)))
    return pearson(average_ranks(xs), average_ranks(ys))
