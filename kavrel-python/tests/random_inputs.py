"""Random MLIR-like inputs for the random-input drivers, which run in a
fresh interpreter and import this module: raw bytes, text from MLIR's
punctuation and letters, and seeds mutated in a few places."""

ALPHABET = b'%^@#!"(){}[]<>:,=+-*/?|.xi0123456789 \n\t\\abcdefloc{-#}'


def random_input(rng, i, seeds, least_mutations=1):
    """The i-th input: every fourth raw bytes, then punctuation, then two
    mutated seeds with `least_mutations` to `least_mutations + 4` changes."""
    kind = i % 4
    if kind == 0:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
    if kind == 1:
        return bytes(rng.choice(ALPHABET) for _ in range(rng.randrange(120)))
    seed = bytearray(rng.choice(seeds))
    for _ in range(rng.randrange(least_mutations, least_mutations + 5)):
        at = rng.randrange(len(seed) + 1)
        op = rng.randrange(3)
        if op == 0 and seed:
            del seed[at % len(seed)]
        elif op == 1:
            seed[at:at] = bytes([rng.choice(ALPHABET)])
        else:
            seed[at:at] = bytes([rng.randrange(256)])
    return bytes(seed)
