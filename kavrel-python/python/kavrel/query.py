"""Query expressions over semantic documents."""

__all__ = []
