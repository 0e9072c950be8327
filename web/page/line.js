"use strict";
// The line, read from the station's own API every two seconds. Every text from the store goes
// in as text, never as markup.
const PollMs = 2000;
const TopFailures = 5;
let lastGood = null;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function percent(value) { return value === null || value === undefined ? "-" : value.toFixed(1) + " %"; }

function mondayUtc(now) {
  const day = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()));
  day.setUTCDate(day.getUTCDate() - ((day.getUTCDay() + 6) % 7));
  return day.toISOString().slice(0, 10);
}

function tile(station) {
  const node = el("div", "tile " + station.state.replace(/ /g, "-"));
  node.dataset.station = station.name;
  node.append(el("div", "name", station.name));
  node.append(el("div", "state", station.state));
  const testing = station.state === "testing" || station.state === "lock-up wait";
  if (testing) {
    node.append(el("div", "detail", (station.serial || "no serial") + (station.step ? " \u2013 " + station.step : "")));
  }
  if (station.last_verdict) {
    // An aborted run or an error of the fixture said nothing of the board.
    const tested = station.last_outcome === "pass" || station.last_outcome === "fail";
    const last = el("div", "detail", "Last: ");
    last.append(el("span", tested ? station.last_outcome : "untested",
                   station.last_verdict + (tested ? "" : ", " + station.last_outcome)));
    node.append(last);
  }
  node.append(el("div", "counts", station.runs_today + " today, first-pass " +
                 percent(station.first_pass_yield_today_percent)));
  if (station.fixture_alarm) node.append(el("div", "alarm", "Fixture alarm"));
  if (station.waiting_records > 0) node.append(el("div", "waiting", station.waiting_records + " records waiting"));
  if (station.state === "offline") node.append(el("div", "detail", "no heartbeat for " + Math.round(station.heartbeat_age_seconds) + " s"));
  return node;
}

function list(id, items) {
  const target = document.getElementById(id);
  target.replaceChildren();
  if (items.length === 0) target.append(el("li", "none", "None"));
  for (const item of items) target.append(el("li", "", item));
}

function show(stations, days, storeNote) {
  const tiles = document.getElementById("stations");
  tiles.replaceChildren(...stations.map(tile));
  list("alarms", stations.filter(s => s.fixture_alarm).map(s => s.name + ": " + s.fixture_alarm));
  const today = new Date().toISOString().slice(0, 10);
  const day = days.find(d => d.day === today);
  document.getElementById("yield-today").textContent = day ? percent(day.first_pass_yield_percent) : "-";
  document.getElementById("boards-today").textContent = day ? String(day.boards) : "0";
  const firstRuns = days.reduce((sum, d) => sum + d.first_runs, 0);
  const firstPassed = days.reduce((sum, d) => sum + d.first_passed, 0);
  document.getElementById("yield-week").textContent = firstRuns ? percent(100 * firstPassed / firstRuns) : "-";
  const failures = day ? Object.entries(day.failures_by_section).filter(e => e[1] > 0) : [];
  failures.sort((a, b) => b[1] - a[1]);
  list("failures", failures.slice(0, TopFailures).map(e => e[0] + ": " + e[1]));
  const store = document.getElementById("store");
  store.hidden = !storeNote;
  store.textContent = storeNote || "";
}

async function read(path) {
  const response = await fetch(path, { cache: "no-store" });
  if (!response.ok) throw new Error(response.status === 401 ? "an access token is needed" : "the store is not answering");
  const age = response.headers.get("X-Store") ? Number(response.headers.get("Age") || 0) : 0;
  return { body: await response.json(), age: age };
}

async function poll() {
  try {
    const [stations, days] = await Promise.all([read("/api/stations"), read("/api/yield?since=" + mondayUtc(new Date()))]);
    lastGood = { stations: stations.body, days: days.body, at: Date.now() };
    const age = Math.max(stations.age, days.age);
    show(lastGood.stations, lastGood.days, age > 0 ? "The store is not answering: the line as it was " + age + " s ago" : "");
    document.getElementById("updated").textContent = "Updated " + new Date().toLocaleTimeString();
  } catch (error) {
    const age = lastGood ? Math.round((Date.now() - lastGood.at) / 1000) : null;
    const note = (error.message || "the server is not answering") + (age !== null ? ": the line as it was " + age + " s ago" : "");
    if (lastGood) show(lastGood.stations, lastGood.days, note.charAt(0).toUpperCase() + note.slice(1));
    else { const store = document.getElementById("store"); store.hidden = false; store.textContent = note; }
  }
  setTimeout(poll, PollMs);
}

poll();
