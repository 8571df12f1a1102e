-- The workstations' read-only role, invoice_leitura, in the current database and schema.
-- Its password is in every workstation's ~/.pgpass, so every user can log in with it: what
-- keeps it from writing are its privileges, not a default it could change itself
-- (default_transaction_read_only is only a first guard). It gets no TEMP on the database,
-- no large-object function, no CREATE anywhere, SELECT on the tables the host reads, and
-- a bound on the temporary files its queries may spill (settable by a superuser only).
-- Run as a superuser, in the invoice database, after the server created its tables:
--   psql -d invoice -v ON_ERROR_STOP=1 -f readonly-role.sql
-- then give the role its password: ALTER ROLE invoice_leitura PASSWORD '...';
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'invoice_leitura') THEN
        CREATE ROLE invoice_leitura LOGIN;
    END IF;
    EXECUTE format('REVOKE CREATE, TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO invoice_leitura', current_database());
    EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC', current_schema());
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO invoice_leitura', current_schema());
END
$$;
REVOKE EXECUTE ON FUNCTION
    lo_creat(integer), lo_create(oid), lo_from_bytea(oid, bytea), lo_import(text), lo_import(text, oid),
    lo_export(oid, text), lo_open(oid, integer), lowrite(integer, bytea), lo_put(oid, bigint, bytea),
    lo_truncate(integer, integer), lo_truncate64(integer, bigint), lo_unlink(oid)
    FROM PUBLIC;
GRANT SELECT ON FILIAL, EMPRESA, SERIENF, CLIENTE, INDICE, TIPOBAIXAREC, PRODUTO, MENSAGEM,
                INVOICE, ITEMINVOICE, DADOSADICINV TO invoice_leitura;
ALTER ROLE invoice_leitura SET default_transaction_read_only = on;
ALTER ROLE invoice_leitura SET temp_file_limit = '256MB';
