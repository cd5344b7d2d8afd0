// Operators in a real SQLite file: schema on first open, persistence, checks, PINs.
#include "relay/operator_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "test_http_client.h"

namespace qep::relay {
namespace {

// Each test gets its own temp folder, so operators.db starts absent.
class OperatorStoreTest : public ::testing::Test {
 protected:
  std::string DbPath() const { return (dir_.Path() / "operators.db").string(); }
  test::TempFolder dir_;
};

// A first open stamps kSchemaVersion and creates the three tables, each counted once in
// sqlite_master.
TEST_F(OperatorStoreTest, FirstOpenCreatesTheVersionedSchema) {
  Database db(DbPath());
  EXPECT_EQ(db.SchemaVersion(), Database::kSchemaVersion);
  for (const char* table : {"operators", "remote_hosts", "session_protocols"}) {
    // The table name is bound as ?1 rather than pasted into the SQL.
    Statement row(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    row.Bind(1, std::string_view(table));
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.ColumnInt64(0), 1) << table;
  }
}

// The inner scope closes the database before the file is opened again, so the list below comes
// from disk.
TEST_F(OperatorStoreTest, OperatorsSurviveReopeningTheFile) {
  {
    Database db(DbPath());
    OperatorStore store(db);
    store.Add("Anna Müller", std::string_view("A1"), std::string_view("1234"));
    store.Add("Bob", std::nullopt, std::nullopt);
  }
  Database db(DbPath());
  OperatorStore store(db);
  const auto list = store.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Anna Müller");
  EXPECT_EQ(list[0].code, "A1");
  EXPECT_TRUE(list[0].hasPin);
  EXPECT_EQ(list[1].name, "Bob");
  // Bob was added without a code, so the optional is empty.
  EXPECT_FALSE(list[1].code);
  EXPECT_EQ(store.ListText(), "Anna Müller\r\nBob\r\n");  // codes stay on the server
}

// A lookup matches a code, a name, or "name@code" where both parts must fit ("Anna@B2" does not).
// Matching is case-sensitive, and the empty string matches nothing. Text that looks like SQL is
// treated as a plain value.
TEST_F(OperatorStoreTest, FindByCodeNameOrListLine) {
  Database db(DbPath());
  OperatorStore store(db);
  store.Add("Anna", std::string_view("A1"), std::nullopt);
  store.Add("Bob", std::nullopt, std::nullopt);
  EXPECT_EQ(store.Find("A1")->name, "Anna");
  EXPECT_EQ(store.Find("Anna")->name, "Anna");
  EXPECT_EQ(store.Find("Anna@A1")->name, "Anna");
  EXPECT_EQ(store.Find("Bob")->name, "Bob");
  EXPECT_FALSE(store.Find("Anna@B2"));
  EXPECT_FALSE(store.Find("anna"));
  EXPECT_FALSE(store.Find(""));
  EXPECT_FALSE(store.Find("' OR 1=1 --"));
}

// Names and codes share one space of identifiers: a code equal to a name, or a name equal to a
// code, is refused like a duplicate. Each refusal throws OperatorError and stores nothing, so only
// Anna remains.
TEST_F(OperatorStoreTest, UnstorableOrClashingOperatorsAreRefused) {
  Database db(DbPath());
  OperatorStore store(db);
  store.Add("Anna", std::string_view("A1"), std::nullopt);
  struct Case {
    const char* what;
    std::string name;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"empty name", "", std::nullopt},
      {"line break", "Ann\r\na", std::nullopt},
      {"at sign", "a@b", std::nullopt},
      {"too long", std::string(101, 'n'), std::nullopt},
      {"not in code page 1252", "Ωmega", std::nullopt},
      {"same name", "Anna", std::nullopt},
      {"same code", "Carl", "A1"},
      {"code equal to a name", "Dora", "Anna"},
      {"name equal to a code", "A1", std::nullopt},
      {"empty code", "Emil", ""},
  };
  for (const auto& c : cases) {
    // Turns the optional string into the optional view that Add takes; it points into c, which
    // outlives the call.
    std::optional<std::string_view> code;
    if (c.code) code = *c.code;
    EXPECT_THROW(store.Add(c.name, code, std::nullopt), OperatorError) << c.what;
  }
  EXPECT_EQ(store.List().size(), 1u);
}

// The same PIN gives different stored digests for two operators. A cleared PIN then matches
// nothing.
TEST_F(OperatorStoreTest, PinIsStoredAsASaltedDigestAndChecked) {
  Database db(DbPath());
  OperatorStore store(db);
  store.Add("Anna", std::nullopt, std::string_view("4711"));
  store.Add("Bert", std::nullopt, std::string_view("4711"));
  EXPECT_TRUE(store.CheckPin("Anna", "4711"));
  EXPECT_FALSE(store.CheckPin("Anna", "4712"));
  EXPECT_FALSE(store.CheckPin("Nobody", "4711"));
  // The same PIN is stored differently for two operators (salted), and never as itself.
  // (A random digest may well contain the digits "4711" somewhere, so that is not asked.)
  Statement row(db, "SELECT pin_hash FROM operators ORDER BY name");
  ASSERT_TRUE(row.Step());
  const std::string anna = row.ColumnText(0);
  ASSERT_TRUE(row.Step());
  const std::string bert = row.ColumnText(0);
  EXPECT_NE(anna, "4711");
  EXPECT_GT(anna.size(), 32u);
  EXPECT_NE(anna, bert);
  EXPECT_TRUE(store.SetPin("Anna", std::nullopt));
  EXPECT_FALSE(store.CheckPin("Anna", "4711"));
}

// Remove returns true when it takes an operator away and false once the operator is gone.
TEST_F(OperatorStoreTest, RemoveTakesTheOperatorAway) {
  Database db(DbPath());
  OperatorStore store(db);
  store.Add("Anna", std::nullopt, std::nullopt);
  EXPECT_TRUE(store.Remove("Anna"));
  EXPECT_FALSE(store.Remove("Anna"));
  EXPECT_TRUE(store.List().empty());
}

// A user_version above the supported schema makes the open throw DatabaseError.
TEST_F(OperatorStoreTest, DatabaseOfANewerServerIsRefused) {
  {
    Database db(DbPath());
    db.Execute("PRAGMA user_version = 99");
  }
  EXPECT_THROW(Database db(DbPath()), DatabaseError);
}

// A plain text file at the database path also makes the open throw DatabaseError.
TEST_F(OperatorStoreTest, FileThatIsNoDatabaseIsRefused) {
  std::ofstream(DbPath()) << "this is not a database, just a text file of some length.....";
  EXPECT_THROW(Database db(DbPath()), DatabaseError);
}

}  // namespace
}  // namespace qep::relay
