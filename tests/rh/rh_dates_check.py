#!/usr/bin/env python3
"""The local days the HR screens send, worked out by Python's datetime and
zoneinfo, for the test of the C++ helpers: JSON on stdout, by zone."""
import calendar
import json
from datetime import date, datetime, timedelta, timezone
from zoneinfo import ZoneInfo

ZONES = {
    "Europe/Brussels": [date(2025, 3, 30), date(2025, 10, 26)],
    "America/New_York": [date(2025, 3, 9), date(2025, 11, 2)],
}


def local_midnight_utc(day, zone):
    return datetime(day.year, day.month, day.day, tzinfo=zone).astimezone(timezone.utc)


def ts(moment):
    return int(moment.timestamp())


def iso(day):
    return day.isoformat()


out = {}
for name, sundays in ZONES.items():
    zone = ZoneInfo(name)
    monday = []
    # Every half hour of both Sundays of the changes, from their local
    # midnight to the next one (23, 24 or 25 hours).
    for sunday in sundays:
        start = local_midnight_utc(sunday, zone)
        end = local_midnight_utc(sunday + timedelta(days=1), zone)
        moment = start - timedelta(minutes=30)
        while moment <= end:
            local = moment.astimezone(zone)
            expected = local.date() - timedelta(days=local.weekday())
            # The formula in 24-hour steps, for the record of the fault.
            naive = (moment - timedelta(hours=24 * local.weekday())).astimezone(zone).date()
            monday.append([ts(moment), iso(expected), iso(naive)])
            moment += timedelta(minutes=30)
    # Ranges across both changes: 31 calendar days taken, 32 refused.
    ranges = []
    for sunday in sundays:
        for before in (1, 15, 29):
            first = sunday - timedelta(days=before)
            for count in (30, 31, 32, 33):
                last = first + timedelta(days=count - 1)
                ranges.append([iso(first), iso(last), count <= 31])
    # The history window: now - 720 h in UTC, then the local date; every
    # hour of the days whose window starts on or around a change.
    window = []
    for sunday in sundays:
        for offset in range(29 * 24, 32 * 24):
            moment = local_midnight_utc(sunday, zone) + timedelta(hours=offset, minutes=30)
            start = (moment - timedelta(hours=720)).astimezone(zone).date()
            window.append([ts(moment), iso(start), iso(moment.astimezone(zone).date())])
    # Month bounds: instants near month ends (the local day decides), 2024's
    # leap February among them.
    month = []
    for utc_text in ("2024-02-10T12:00", "2024-02-29T23:30", "2024-03-01T03:30", "2024-03-01T00:30", "2025-02-28T23:30",
                     "2025-03-01T04:59", "2024-12-31T23:30", "2025-01-01T04:30", "2025-03-30T01:30", "2025-10-26T00:30",
                     "2025-11-02T06:30", "2025-11-30T23:59"):
        moment = datetime.fromisoformat(utc_text).replace(tzinfo=timezone.utc)
        local = moment.astimezone(zone).date()
        last = calendar.monthrange(local.year, local.month)[1]
        month.append([ts(moment), iso(local.replace(day=1)), iso(local.replace(day=last))])
    out[name] = {"monday": monday, "ranges": ranges, "window": window, "month": month}

print(json.dumps(out))
