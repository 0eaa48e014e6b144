"""Lossless MLIR syntax and mutable semantic documents, from Python."""

from kavrel import _kavrel

__all__ = ["_kavrel"]
