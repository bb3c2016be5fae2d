#!/usr/bin/env python3
"""Typed amounts and their cents, worked out apart from the C++ code: the
text cleaned as a user types it (blanks around, plain spaces inside, a
decimal comma), read as an exact decimal and its hundredths rounded half
away from zero (Decimal, ROUND_HALF_UP): 1,005 is 101 cents. Prints the C++ rows
that payments_pages_test.cpp embeds; run it again after changing the seed:

    python3 tests/gestion/make_parse_minor_cases.py
"""
import random
from decimal import Decimal, ROUND_HALF_UP

random.seed(20260310)


def cents(text):
    cleaned = text.strip().replace(' ', '').replace(',', '.')
    return int((Decimal(cleaned) * 100).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def typed():
    whole = random.choice([0, random.randint(0, 9), random.randint(10, 999), random.randint(1000, 99999999)])
    places = random.choice([0, 1, 2, 3, 3, 4])
    decimals = ''.join(random.choice('0123456789') for _ in range(places))
    digits = str(whole)
    if whole >= 1000 and random.random() < 0.5:
        groups = []
        while digits:
            groups.insert(0, digits[-3:])
            digits = digits[:-3]
        digits = ' '.join(groups)
    text = digits + ((random.choice(',.') + decimals) if places else '')
    if random.random() < 0.2:
        text = '-' + text
    if random.random() < 0.2:
        text = '  ' + text + ' '
    return text


rows = [typed() for _ in range(200)]
for i in range(0, len(rows), 4):
    print('        ' + ' '.join('{"%s", %d},' % (text, cents(text)) for text in rows[i:i + 4]))
