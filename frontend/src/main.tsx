import "./styles.css";
import { start } from "./start";

start(document, window.location.search);
