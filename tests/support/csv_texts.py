"""Generated CSV texts for the batch tests and benchmarks (tests/dist/, bench/dist/), in the
dialect of the CSV example's converter (examples/csv.gvr)."""


def csv_text(rng, size):
    """A text of at least `size` bytes (whole rows, at most one row more): a header, then plain
    rows and rows whose quoted fields hold commas, doubled quotes and line breaks, as `rng`
    (a random.Random) chooses."""
    rows, n = ["name,age,city,note\n"], 19
    while n < size:
        i = rng.randrange(1 << 30)
        row = rng.choice(["p%d,%d,c%d,\n" % (i, i % 90, i % 7),
                          '"q, %d",%d,"x ""%d"" y","multi\nline"\n' % (i, i % 50, i)])
        rows.append(row)
        n += len(row)
    return "".join(rows)
