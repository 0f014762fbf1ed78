#pragma once
// The sample game's script: what the game does, one step a line. A script comes from a
// file or from command-line steps; `#` starts a comment line. Steps:
//
//   initialize                      KQ_initialize
//   init-url                        KQ_InitUrl; writes {"event":"initUrl","value":...}
//   login [ARGUMENT]                KQ_login (the rest of the line, "" when none)
//   logout [ARGUMENT]               KQ_logout
//   pay ORDER PRODUCT AMOUNT [JSON] KQ_pay (the JSON is the rest of the line)
//   create-role JSON                KQ_ReportCreateRole; likewise login-role, enter-zone,
//                                   level-up
//   reserve TEXT                    KQ_Reserve
//   wait SECONDS                    lets the run loop run that long
//   wait-for EVENT                  waits for a result (initialized, login, logout) that no
//                                   earlier wait-for took; results that came before count
//   wait-for-text TEXT              waits until the text is on screen
//   wait-gone TEXT                  waits until the text is no longer on screen
//   wait-for-broadcast NAME [JSON]  waits for a broadcast called NAME (whose object equals
//                                   the JSON value, when given) that no earlier such wait
//                                   took; broadcasts since the game started count. Writes
//                                   {"event":"broadcast","name":...,"object":...,"t":...}
//   watch-windows                   from now on writes {"event":"window","t":...,"texts":[...]}
//                                   whenever a window becomes the key window
//   timeout SECONDS                 the limit of later waits (default 30)
//   tap TARGET                      taps the view whose identifier, else shown text, is
//                                   TARGET (the rest of the line), once a tap at its
//                                   centre would reach it (not covered, not fading in)
//   type TARGET TEXT                types TEXT into the field TARGET ("quote" a target
//                                   with spaces), once it takes touches
//   screenshot PATH                 saves the screen as PNG
//   open-url URL                    the system hands the app a URL; writes {"event":"openUrl",...}
//   background | foreground         moves the application to the background and back
//   orientations                    writes the game window's orientation mask
//   texts                           writes the texts on screen
//   quit [STATUS]                   ends the app through its exit path (default status 0)
//   store-knobs JSON                replaces the store stand-in's knobs (an object, see
//                                   platform/storekit/store_knobs.h), e.g. {"player":"buy"}
//   store-pay PRODUCT [USERNAME]    the game buys PRODUCT through the store's payment queue
//                                   itself (USERNAME: the payment's applicationUsername,
//                                   the rest of the line); from then on the game writes
//                                   {"event":"storeTransaction","product":...,"state":N,
//                                   "id":...,"applicationUsername":...,"error":CODE} for
//                                   each change of the queue and finishes the transactions
//                                   that ended (purchased, failed, restored)
//   store-sheet buy|cancel          waits for the store's purchase sheet, taps Buy or
//                                   Cancel, and waits until the sheet is gone
//   buy PRODUCT [JSON]              KQ_pay for PRODUCT as a game pays: a fresh game order
//                                   number, the store catalogue's price as the amount, and a
//                                   complete pay JSON (ProductDesc: the product's title,
//                                   ZoneID "1", RoleID "role-1", RoleName "Hero", RoleLevel
//                                   "1"; members of JSON, an object, replace these). Writes
//                                   {"event":"pay","orderId":...,"productId":...,"amount":N}
//   choose-channel NAME             waits for the payment channel screen, taps the channel
//                                   shown as NAME (the rest of the line), then the pay
//                                   button, and waits until the screen is gone
//   web-confirm paid|not-paid       waits for the web payment's confirmation alert, taps its
//                                   Paid or Not paid button, and waits until it is gone
//   web-pay                         the player pays on the page the app last asked the
//                                   system to open (the page's Pay button: a POST to its
//                                   address); writes {"event":"webPay","url":...,"status":N}
//                                   (status 0 when no answer came) and fails the script
//                                   when no page was opened
//   wait-store-empty                waits until the store's payment queue holds no
//                                   transaction (every purchase finished)
//
// "t" is the time since the game started, in seconds of the run loop's clock, taken when
// the broadcast was posted or the window became key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace host {

// One JSON value of any kind (a number or a text too), strictly parsed; nullopt when the
// text is not exactly one value.
std::optional<platform::Json> parseScriptValue(std::string_view text);

struct GameStep {
  enum class Kind {
    initialize, initUrl, login, logout, pay, createRole, loginRole, enterZone, levelUp, reserve,
    wait, waitFor, waitForText, waitGone, waitForBroadcast, watchWindows, timeout, tap, type, screenshot,
    openUrl, background, foreground, orientations, texts, quit, storeKnobs, storePay, storeSheet,
    buy, chooseChannel, webConfirm, webPay, waitStoreEmpty,
  };
  Kind kind = Kind::initialize;
  std::string text;     // the free-text argument (JSON, target, path, URL, event name...)
  std::string target;   // type: the field; wait-for-broadcast: the name (text: the JSON, or empty)
  std::string orderId;  // pay
  std::string productId;  // pay, store-pay, buy
  double number = 0;    // pay: amount; wait, timeout: seconds
  int status = 0;       // quit
  std::string source;   // the line as written, for messages
  int line = 0;         // 1-based; command-line steps count on from the file's lines
};

struct GameScript {
  std::vector<GameStep> steps;

  // Parses the text; the first bad line gives nullopt and, in `error`, "line N: reason".
  // `firstLine` numbers the text's first line.
  static std::optional<GameScript> parse(std::string_view text, std::string* error = nullptr, int firstLine = 1);
  // Appends the steps of another part (a file, then command-line steps).
  void append(GameScript other);
};

}  // namespace host
