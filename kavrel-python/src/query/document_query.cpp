// Document.query: evaluates a query object over the document with the
// interpreter lock released and the document's read lock held, then turns
// the output into Python values holding the interpreter lock and no
// document lock.

#include "query/document_query.hpp"

#include <cstdint>
#include <optional>

#include "binding/args.hpp"
#include "binding/document_lock.hpp"
#include "binding/errors.hpp"
#include "document/shared_document.hpp"
#include "query/eval/evaluate.hpp"
#include "query/output_conversion.hpp"
#include "query/query_objects.hpp"

namespace kavrel::python {
namespace {

const Signature QUERY{"query", {"expression", "max_work", "max_items", "strict"}, 1, 1};

}  // namespace

PyObject* evaluate_query_object(PyObject* document, PyObject* expression, std::uint64_t max_work,
                                std::uint64_t max_items, bool strict) {
  std::optional<qb::QueryExpr<qb::output::Any>> query = extract_query(expression);
  if (!query) {
    return nullptr;
  }
  // Copies share the document and a custom registry, so both outlive the
  // wrapper even if another thread drops it while the lock is released.
  const DocumentValue& wrapper = document_value(document);
  const SharedDocumentRef shared = wrapper.document;
  const RegistryKind registry = wrapper.registry;
  Pending<kavrel::query::QueryOutput> output =
      with_read_lock(shared->lock, [&]() -> Pending<kavrel::query::QueryOutput> {
        auto evaluated = kavrel::query::evaluate_output_with_options(
            *query, shared->document, registry.registry(), strict, max_work, max_items);
        if (!evaluated) {
          return std::unexpected(value_error(std::move(evaluated.error().message)));
        }
        return std::move(*evaluated);
      });
  if (!output) {
    return raise(output.error());
  }
  return convert_query_output(std::move(*output), shared);
}

PyObject* document_query(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(QUERY, args, nargs, kwnames)) {
      return nullptr;
    }
    std::optional<std::uint64_t> max_work =
        to_optional_u64(parsed[1], "max_work", kavrel::query::DEFAULT_MAX_WORK);
    if (!max_work) {
      return nullptr;
    }
    std::optional<std::uint64_t> max_items =
        to_optional_u64(parsed[2], "max_items", kavrel::query::DEFAULT_MAX_ITEMS);
    if (!max_items) {
      return nullptr;
    }
    std::optional<bool> strict = parsed[3] == nullptr ? false : to_flag(parsed[3], "strict");
    if (!strict) {
      return nullptr;
    }
    return evaluate_query_object(self, parsed[0], *max_work, *max_items, *strict);
  });
}

}  // namespace kavrel::python
