// The stored-files code comes here.
