// Parsing a typical query, in statements per second, beside SQLite's
// sqlite3_prepare_v2 of the same text. SQLite's prepare also resolves the
// names and compiles a program, so it is an upper bound that parsing alone
// should stay well under.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"

namespace {

// A join, a WHERE of five conditions and an ORDER BY.
constexpr const char* kSelect =
    "SELECT c.Name, c.City, o.OrderNo, o.Amount FROM Customer c "
    "INNER JOIN Orders o ON o.CustomerID = c.ID "
    "WHERE c.City = 'Bern' AND o.Amount > 100 AND o.OrderDate >= '2024-01-01' "
    "AND c.Name LIKE 'M%' AND o.Status IN (1, 2, 3) "
    "ORDER BY c.Name, o.OrderDate DESC";

// The filter row of the password book, as a cursor filter.
constexpr const char* kFilter = "UPPER(Name) LIKE 'GO%' AND UserName = 'jane' OR Notes IS NULL";

void CairnParseSelect(benchmark::State& state) {
  for (auto _ : state) {
    cairn::TExpressionParser parser;
    cairn::BeginStatement(parser, kSelect, 1, 1);
    cairn::TDataQuery query;
    query.ParseQuery(parser);
    benchmark::DoNotOptimize(query.FWhereExpressionTokens.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CairnParseSelect);

void CairnParseFilter(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = cairn::ParseFilterExpression(kFilter, "itzarn");
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CairnParseFilter);

void SqlitePrepareSelect(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_exec(db,
                   "CREATE TABLE Customer (ID INTEGER PRIMARY KEY, Name TEXT, City TEXT);"
                   "CREATE TABLE Orders (OrderNo INTEGER PRIMARY KEY, CustomerID INTEGER, "
                   "Amount REAL, OrderDate TEXT, Status INTEGER);",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    state.SkipWithError("SQLite set-up failed");
    return;
  }
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kSelect, -1, &statement, nullptr) != SQLITE_OK) {
      state.SkipWithError("sqlite3_prepare_v2 failed");
      break;
    }
    sqlite3_finalize(statement);
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_close(db);
}
BENCHMARK(SqlitePrepareSelect);

}  // namespace
