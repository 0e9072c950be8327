-- A line's PostgreSQL store: a login role for the stations, one for the engineers' queries and
-- the History window that can only read, and a database that both reach and only the stations
-- write. Run once by a superuser; nothing here holds a password:
--
--   sudo -u postgres psql -v ON_ERROR_STOP=1 -f line-postgres.sql
--   sudo -u postgres psql -c '\password brisca_station'
--   sudo -u postgres psql -c '\password brisca_reader'
--
-- Other names: -v database=NAME -v station=ROLE -v reader=ROLE. The stations create the tables
-- at their first run and upgrade them later, so they own them; the read-only role is given each
-- table they create.

\if :{?database}
\else
\set database brisca
\endif
\if :{?station}
\else
\set station brisca_station
\endif
\if :{?reader}
\else
\set reader brisca_reader
\endif

CREATE ROLE :"station" LOGIN;
CREATE ROLE :"reader" LOGIN;
CREATE DATABASE :"database" ENCODING 'UTF8' TEMPLATE template0;

-- Only these two roles may connect.
REVOKE ALL ON DATABASE :"database" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"database" TO :"station";
GRANT CONNECT ON DATABASE :"database" TO :"reader";

\connect :"database"

-- Since PostgreSQL 15 only the database's owner may create in schema public: the stations must
-- be given it, the readers only its use.
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE, CREATE ON SCHEMA public TO :"station";
GRANT USAGE ON SCHEMA public TO :"reader";

-- Every table and sequence a station creates, now or at a later upgrade, can be read.
ALTER DEFAULT PRIVILEGES FOR ROLE :"station" IN SCHEMA public GRANT SELECT ON TABLES TO :"reader";
ALTER DEFAULT PRIVILEGES FOR ROLE :"station" IN SCHEMA public GRANT SELECT ON SEQUENCES TO :"reader";
-- Whatever the reader's client asks, its transactions are read-only.
ALTER ROLE :"reader" SET default_transaction_read_only = on;
