// The application's version, as the package states it (the core's configuration carries the same).
import { version } from "../package.json";

export const APP_VERSION: string = version;
