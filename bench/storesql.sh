# Sourced by the store benches: SQL against a SQLite file, or against a database of the throwaway
# PostgreSQL cluster whose state file (tests/pgcluster.sh) is $pg_state.
#   sql_sqlite FILE SQL
#   sql_pg DBNAME SQL
#   store_bytes_sqlite FILE     the file's bytes after a checkpoint
#   store_bytes_pg DBNAME       the tables' bytes with their indexes and TOAST
sql_sqlite() { python3 -c 'import sqlite3, sys; db = sqlite3.connect(sys.argv[1]); [print(*r) for r in db.execute(sys.argv[2])]' "$1" "$2"; }
sql_pg() {
    PGPASSWORD="$(sed -n 's/^password=//p' "$pg_state")" "$(sed -n 's/^bin=//p' "$pg_state")/psql" \
        -h "$(sed -n 's/^dir=//p' "$pg_state")" -p "$(sed -n 's/^port=//p' "$pg_state")" -U station -d "$1" -Atq -F ' ' -c "$2"
}
store_bytes_sqlite() {
    sql_sqlite "$1" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
    stat -c %s "$1"
}
store_bytes_pg() {
    sql_pg "$1" "SELECT SUM(pg_total_relation_size(c.oid)) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                 WHERE n.nspname = 'public' AND c.relkind = 'r'"
}
