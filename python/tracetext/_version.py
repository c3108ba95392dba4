"""The package's version: the project's, which the suite checks against the build's."""

__version__ = "1.0.0"
