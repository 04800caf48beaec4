// Where the page finds the three services when its build names none. The project's stand-in
// services (scripts/stand-in-services.mjs) answer there for a run that has nothing else.
export const SERVICE_FALLBACKS = {
  AUTH_API_BASE_URL: "http://localhost:8081/api/v1",
  STORAGE_API_BASE_URL: "http://localhost:8085/api/v1",
  SUMMARY_API_BASE_URL: "http://localhost:8082/api/v1",
};
