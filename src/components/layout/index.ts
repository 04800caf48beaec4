export { Layout } from "./Layout";
export { Sidebar } from "./Sidebar";
