/*
 * Accepts several kinds of client report, stores each as a row with its kind, user and JSON
 * payload, and lists the rows for the admin interface. A handler first checks the session or the
 * shape of the request and returns a refusal before anything is stored; then it calls recordReport
 * and answers success. Role reports and account requests need a valid session, while the other
 * kinds are taken without one and stored with an empty user id.
 */
#include "server/operations/report_operations.h"

#include "platform/foundation/sqlite_database.h"
#include "sdk/base/value_utils.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/operations/account_rules.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

// payload holds JSON text whose top level is an object or a list; recordReport sees to that, and
// listReports undoes the wrapping.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS reports (sequence INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,"
    " user_id TEXT NOT NULL, payload TEXT NOT NULL, time_ms INTEGER NOT NULL);";
// The sequence numbers go on from the last one after a reset, as AUTOINCREMENT does not reuse
// them.
constexpr const char* kClearTable = "DELETE FROM reports;";

// The reporting account when the request carries a valid session, else "".
std::string reporter(OperationContext& c) {
  Session session = checkSession(c);
  // The session's refusal is dropped on purpose of the callers' rule that a report without a valid
  // session is still recorded.
  return session.account ? session.account->userId : std::string();
}

// The request without its envelope members.
platform::Json withoutEnvelope(const OperationContext& c) {
  // Works on a copy, so c.body keeps its envelope members for code that runs later.
  platform::Json payload = c.body;
  payload.erase(c.state.table().timestampKey());
  payload.erase(c.state.table().dataKey());
  return payload;
}

platform::Json roleReport(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  recordReport(c.state, "role", session.account->userId, withoutEnvelope(c));
  return c.state.success();
}

platform::Json valueReport(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  // Only the presence of the member is checked. Its value may be of any JSON type, null included,
  // and is stored unchanged in meaning.
  if (!c.body.contains(t.reportValueKey()))
    return c.state.refusal("Malformed request: the request has no \"" + t.reportValueKey() + "\"");
  recordReport(c.state, "value", reporter(c), c.body[t.reportValueKey()]);
  return c.state.success();
}

// The field checks gather their result in the two RequestFields objects, which are asked once at
// the end. The request is asked before the pair, so a problem with the payload itself is reported
// ahead of one inside it. The whole payload is stored, with any members beyond the two named here.
platform::Json pairReport(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  const platform::Json& payload = request.object(t.payloadKey());
  RequestFields pair(c.state, payload, "the payload");
  pair.optional(t.firstValueKey());
  pair.optional(t.secondValueKey());
  if (!request.ok()) return request.refusal();
  if (!pair.ok()) return pair.refusal();
  recordReport(c.state, "pair", reporter(c), payload);
  return c.state.success();
}

// Each item is answered with the scenario's result for it ("reports.textListResults":
// item -> result), else with itself.
platform::Json textListReport(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  RequestFields request(c.state, c.body);
  const platform::Json& payload = request.object(t.payloadKey());
  RequestFields fields(c.state, payload, "the payload");
  fields.optional(t.listFirstKey());
  fields.optional(t.listSecondKey());
  if (!request.ok()) return request.refusal();
  if (!fields.ok()) return fields.refusal();
  // A missing list becomes null, which is not an array, so a missing list and one of the wrong
  // type get the same refusal.
  const platform::Json list = payload.contains(t.listKey()) ? payload[t.listKey()] : platform::Json();
  if (!list.is_array()) return c.state.refusal("Malformed request: \"" + t.listKey() + "\" in the payload must be a list");
  const platform::Json& section = c.state.scenario().section("reports");
  // Stays null unless the section and its textListResults are both objects; each item is then
  // echoed.
  const platform::Json* results =
      section.is_object() && section.contains("textListResults") && section["textListResults"].is_object()
          ? &section["textListResults"]
          : nullptr;
  platform::Json answers = platform::Json::array();
  // One answer per item, in the same order, so the client can match them by position. With a
  // result of 1 set for "a", the list "a", "b", 3 is answered 1, "b", 3. A number cannot be a key
  // of the results and is returned as it came.
  for (const platform::Json& item : list) {
    if (results && item.is_string() && results->contains(item.get<std::string>()))
      answers.push_back((*results)[item.get<std::string>()]);
    else
      answers.push_back(item);
  }
  // Stores what the client sent, not the answers made from the scenario.
  recordReport(c.state, "textList", reporter(c), payload);
  platform::Json answer = c.state.success();
  answer[t.payloadKey()] = std::move(answers);
  return answer;
}

// Handled like a role report, with a log line added that names the account.
platform::Json accountRequest(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  recordReport(c.state, "accountRequest", session.account->userId, withoutEnvelope(c));
  c.state.log("account request of " + session.account->name + " (" + session.account->userId + ") recorded");
  return c.state.success();
}

AdminResponse listReports(const AdminRequest& request, EmulatorState& state) {
  // The filter is bound twice: an empty text makes the first half of the condition true for each
  // row, so a request without kind, or with an empty one, lists all reports.
  auto kind = request.query.find("kind");
  platform::SqliteStatement* s = state.storage().database().statement(
      "SELECT sequence, kind, user_id, payload, time_ms FROM reports WHERE (? = '' OR kind = ?) ORDER BY sequence");
  AdminResponse response;
  platform::Json list = platform::Json::array();
  if (s) {
    const std::string wanted = kind == request.query.end() ? std::string() : kind->second;
    s->bindText(1, wanted);
    s->bindText(2, wanted);
    while (s->step() == platform::SqliteStatement::Step::row) {
      platform::Json payload = platform::parseJson(s->columnText(3)).value_or(platform::Json());
      // Takes a scalar out of the list recordReport put it in: 5 is stored as [5] and listed as 5.
      // A list of two items, or a list holding one object, stays a list.
      if (payload.is_array() && payload.size() == 1 && !payload[0].is_structured()) payload = payload[0];
      list.push_back(platform::Json{{"sequence", s->columnInt64(0)},
                                    {"kind", s->columnText(1)},
                                    {"userId", s->columnText(2)},
                                    {"payload", std::move(payload)},
                                    {"time", static_cast<double>(s->columnInt64(4)) / 1000.0}});
    }
  }
  response.body = platform::Json{{"reports", std::move(list)}};
  return response;
}

}  // namespace

// kind is free text and is matched exactly by the admin filter. Returns true only when the row was
// written.
bool recordReport(EmulatorState& state, const std::string& kind, const std::string& userId,
                  const platform::Json& payload) {
  platform::SqliteStatement* insert =
      state.storage().database().statement("INSERT INTO reports (kind, user_id, payload, time_ms) VALUES (?, ?, ?, ?)");
  if (!insert) return false;
  insert->bindText(1, kind);
  insert->bindText(2, userId);
  // The strict parser reads only objects and lists back: a scalar goes inside a list.
  insert->bindText(3, platform::toJsonText(payload.is_structured() ? payload : platform::Json::array({payload})));
  insert->bindInt64(4, static_cast<std::int64_t>(EmulatorState::now() * 1000.0));
  return !insert->run();
}

// The operation names differ from the stored kinds: valueReportUrl writes kind value and
// textListUrl writes textList, and the admin filter takes the stored kind.
void registerReportOperations(OperationRegistry& registry) {
  registry.addTable(kCreateTable, kClearTable);
  registry.add("roleReportUrl", roleReport);
  registry.add("valueReportUrl", valueReport);
  registry.add("pairReportUrl", pairReport);
  registry.add("textListUrl", textListReport);
  registry.add("accountRequestUrl", accountRequest);
  registry.addAdminRoute("GET", "/admin/reports", listReports);
}

}  // namespace server
