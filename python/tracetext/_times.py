"""Sample times at a rate, by the converter's rules, in exact integer arithmetic.

A rate is what ``--rate=HZ`` takes: digits, optionally "." and up to nine more, optionally k, M
or G; positive and below 10^12 Hz. The time of sample i is i / rate; the converter's time column
writes it with D decimals, D the least count with 10^D >= rate, rounded half to even.
"""

from __future__ import annotations

import decimal
import math
import numbers
import re
from fractions import Fraction
from typing import Optional, Union

import numpy as np

RateLike = Union[int, float, str, Fraction, decimal.Decimal]
SecondsLike = Union[int, float, str, Fraction, decimal.Decimal]

_RATE = re.compile(r"([0-9]{1,20})(?:\.([0-9]{1,9}))?([kMG]?)")
_SECONDS = re.compile(r"([0-9]+)(?:\.([0-9]+))?s?")
_SUFFIX = {"": 0, "k": 3, "M": 6, "G": 9}


def _decimal_text(value: Union[float, decimal.Decimal, Fraction]) -> str:
    """A number's plain decimal text: a float by its shortest text (repr), a Fraction only when
    it has a finite decimal expansion."""
    if isinstance(value, Fraction):
        d = value.denominator
        while d % 2 == 0:
            d //= 2
        while d % 5 == 0:
            d //= 5
        if d != 1:
            raise ValueError("%s has no finite decimal expansion" % value)
        digits = 0
        while (value * 10**digits).denominator != 1:
            digits += 1
        whole = value * 10**digits
        return _scaled_text(int(whole), digits)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError("%r is not a finite number" % value)
        value = decimal.Decimal(repr(value))
    if not value.is_finite():
        raise ValueError("%s is not a finite number" % value)
    return format(value, "f")


def _scaled_text(mantissa: int, digits: int) -> str:
    sign = "-" if mantissa < 0 else ""
    text = str(abs(mantissa)).rjust(digits + 1, "0")
    if digits == 0:
        return sign + text
    return sign + text[:-digits] + "." + text[-digits:]


class Rate:
    """A sample rate as the converter takes it, with the times of its samples."""

    def __init__(self, rate: RateLike):
        if isinstance(rate, bool):
            raise TypeError("a rate is a number of hertz, not %r" % rate)
        if isinstance(rate, str):
            text = rate
        elif isinstance(rate, numbers.Integral):
            text = str(int(rate))
        elif isinstance(rate, (decimal.Decimal, Fraction)):
            text = _decimal_text(rate)
        elif isinstance(rate, numbers.Real):
            text = _decimal_text(float(rate))
        else:
            raise TypeError("a rate is a number of hertz or its text, not %r" % (rate,))
        m = _RATE.fullmatch(text)
        if m is None:
            raise ValueError(
                "invalid rate %r: digits, optionally '.' and up to 9 more, optionally k, M or G"
                % (text,)
            )
        whole, fraction, suffix = m.group(1), m.group(2) or "", m.group(3)
        mantissa = int(whole + fraction)
        numerator = mantissa * 10 ** _SUFFIX[suffix]
        denominator = 10 ** len(fraction)
        if mantissa == 0 or numerator >= 10**12 * denominator:
            raise ValueError("invalid rate %r: more than 0 and less than 10^12 Hz" % (text,))
        g = math.gcd(numerator, denominator)
        self.numerator, self.denominator = numerator // g, denominator // g
        self.decimals = 0
        while 10**self.decimals * self.denominator < self.numerator:
            self.decimals += 1
        self.unit = 10**self.decimals
        # The time in units of its last decimal is index x scale / numerator.
        self.scale = self.denominator * self.unit
        if self.scale >> 64:
            raise ValueError("invalid rate %r: too finely fractional" % (text,))
        #: The text given to the converter as --rate.
        self.text = text

    @property
    def hertz(self) -> Fraction:
        return Fraction(self.numerator, self.denominator)

    def value(self) -> Union[int, float]:
        """The rate as a Python number: an int when whole."""
        if self.denominator == 1:
            return self.numerator
        return self.numerator / self.denominator

    def __repr__(self) -> str:
        return "Rate(%r)" % self.text

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Rate) and self.hertz == other.hertz

    def __hash__(self) -> int:
        return hash(self.hertz)

    # --- times -------------------------------------------------------------------------------

    def seconds(self, index: int) -> float:
        """The time of sample index: the double nearest to index / rate, or the one just below it
        when that one's shortest text (repr) lies past the exact time, so that first_sample_at
        of the result is index again."""
        exact = Fraction(index) / self.hertz
        t = float(exact)
        if Fraction(repr(t)) > exact:
            t = math.nextafter(t, -math.inf)
        return t

    def units(self, index: int) -> int:
        """The time of sample index in units of its last decimal, rounded half to even, as the
        converter's time column writes its digits."""
        scaled = index * self.scale
        q, r = divmod(scaled, self.numerator)
        if 2 * r > self.numerator or (2 * r == self.numerator and q & 1):
            q += 1
        return q

    def column_text(self, index: int, separator: str = ".") -> str:
        """The text of the converter's time column for sample index."""
        u = self.units(index)
        if self.decimals == 0:
            return str(u)
        whole, fraction = divmod(u, self.unit)
        return "%d%s%0*d" % (whole, separator, self.decimals, fraction)

    def column(self, start: int, stop: int) -> np.ndarray:
        """The converter's time column of samples start <= i < stop, each the double nearest to
        its text."""
        n = max(stop - start, 0)
        if n == 0:
            return np.empty(0, dtype=np.float64)
        # In 64-bit integers while the products fit and the units stay exact in a double: one
        # division by 10^D (exact for D <= 22) then rounds to the double nearest to the text.
        if (stop * self.scale) < 2**62 and self.numerator < 2**61:
            i = np.arange(start, stop, dtype=np.int64)
            scaled = i * np.int64(self.scale)
            q = scaled // np.int64(self.numerator)
            r = scaled - q * np.int64(self.numerator)
            up = (2 * r > self.numerator) | ((2 * r == self.numerator) & (q & 1 == 1))
            units = q + up
            if units[-1] < 2**53:
                return units.astype(np.float64) / float(self.unit)
        return np.array(
            [float(Fraction(self.units(i), self.unit)) for i in range(start, stop)],
            dtype=np.float64,
        )

    def first_sample_at(self, seconds: SecondsLike) -> int:
        """The first sample whose time is at or after seconds, exactly, as --from=Ns finds it: a
        float by its shortest text (repr), so that 0.1 is one tenth; the number may lie past
        the last sample."""
        t = _seconds(seconds)
        q = t * self.hertz
        return -((-q.numerator) // q.denominator)

    # --- the converter's sizes and texts ------------------------------------------------------

    def _whole_seconds(self, index: int) -> int:
        return self.units(index) // self.unit

    def text_bytes(self, start: int, stop: int) -> int:
        """The bytes the time column's texts of samples start <= i < stop take together."""
        if stop <= start:
            return 0
        total = (stop - start) * (1 + (1 + self.decimals if self.decimals > 0 else 0))
        power = 10
        while self._whole_seconds(stop - 1) >= power:
            low, high = start, stop - 1  # the first index whose whole seconds reach power
            while low < high:
                mid = (low + high) // 2
                if self._whole_seconds(mid) >= power:
                    high = mid
                else:
                    low = mid + 1
            total += stop - low
            power *= 10
        return total

    def duration_text(self, samples: int) -> str:
        """The duration of samples in seconds as --info=json's duration_s writes it: two
        decimals more than the time column, trailing zeros dropped."""
        times, exponent = 100, -2
        while times > 1 and samples > (2**64 - 1) // times:
            times //= 10
            exponent += 1
        digits = self.units(samples * times)
        exponent -= self.decimals
        text = str(digits)
        if exponent >= 0:
            return text + "0" * exponent if text != "0" else text
        places = -exponent
        text = text.rjust(places + 1, "0")
        whole, fraction = text[:-places], text[-places:].rstrip("0")
        return whole + ("." + fraction if fraction else "")


def _seconds(seconds: SecondsLike) -> Fraction:
    if isinstance(seconds, bool):
        raise TypeError("a time is a number of seconds, not %r" % seconds)
    if isinstance(seconds, int):
        value = Fraction(seconds)
    elif isinstance(seconds, Fraction):
        value = seconds
    elif isinstance(seconds, (float, decimal.Decimal)):
        value = Fraction(_decimal_text(seconds))
    elif isinstance(seconds, str):
        m = _SECONDS.fullmatch(seconds)
        if m is None:
            raise ValueError(
                "invalid time %r: digits, optionally '.' and more digits, optionally s" % seconds
            )
        value = Fraction(m.group(1) + ("." + m.group(2) if m.group(2) else ""))
    elif isinstance(seconds, np.integer):
        value = Fraction(int(seconds))
    elif isinstance(seconds, np.floating):
        value = Fraction(_decimal_text(float(seconds)))
    else:
        raise TypeError("a time is a number of seconds or its text, not %r" % (seconds,))
    if value < 0:
        raise ValueError("a time before 0 s: %s" % seconds)
    return value


def parse_rate(rate: Optional[RateLike]) -> Optional[Rate]:
    if rate is None or isinstance(rate, Rate):
        return rate
    return Rate(rate)
