// The application context comes here.
